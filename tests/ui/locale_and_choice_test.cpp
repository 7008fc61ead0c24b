// The two small rules the window takes from its platform: number words from
// the locale (locale_words.h) and the length of a file choice as the open
// dialog reports it (file_dialogs.h).

#include <QLocale>
#include <QTest>
#include <string>

#include "file_dialogs.h"
#include "locale_words.h"

namespace kw::ui {

class LocaleAndChoiceTest : public QObject {
  Q_OBJECT

 private slots:
  void localeGivesSeparatorAndWords() {
    const FormatOptions german = FormatOptionsFor(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(german.DecimalSeparator, ',');
    QCOMPARE(german.TrueWord, std::string("Wahr"));
    const FormatOptions english = FormatOptionsFor(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(english.DecimalSeparator, '.');
    QCOMPARE(english.FalseWord, std::string("False"));
    const FormatOptions japanese = FormatOptionsFor(QLocale(QLocale::Japanese));
    QCOMPARE(japanese.TrueWord, std::string("True"));
  }

  void choiceLengthIsTheDialogsResultText() {
    QCOMPARE(ChoiceLength(QStringList{QStringLiteral("/logs/a.kss")}), 12);
    // "/logs\0a.kss\0bb.kss\0\0"
    QCOMPARE(ChoiceLength(QStringList{QStringLiteral("/logs/a.kss"), QStringLiteral("/logs/bb.kss")}), 20);
  }
};

}  // namespace kw::ui

QTEST_MAIN(kw::ui::LocaleAndChoiceTest)
#include "locale_and_choice_test.moc"

/*
 * Builds the FormatOptions for a locale. A decimal point of one ASCII character replaces the
 * default separator, and a language found in the table supplies its words for true and false;
 * anything else keeps the defaults that FormatOptions starts with.
 */
#include "locale_words.h"

#include <array>

namespace kw::ui {
namespace {

struct Words {
  QLocale::Language Language;
  const char* TrueWord;
  const char* FalseWord;
};

// Single-byte texts: the sheet writes one byte per character, so the words
// keep to Latin-1.
constexpr std::array<Words, 8> kWords = {{
    {QLocale::German, "Wahr", "Falsch"},
    {QLocale::French, "Vrai", "Faux"},
    {QLocale::Spanish, "Verdadero", "Falso"},
    {QLocale::Italian, "Vero", "Falso"},
    {QLocale::Dutch, "Waar", "Onwaar"},
    {QLocale::Portuguese, "Verdadeiro", "Falso"},
    {QLocale::Swedish, "Sant", "Falskt"},
    {QLocale::Danish, "Sand", "Falsk"},
}};

}  // namespace

FormatOptions FormatOptionsFor(const QLocale& locale) {
  FormatOptions options;
  const QString point = locale.decimalPoint();
  if (point.size() == 1 && point.at(0).unicode() < 128) {
    options.DecimalSeparator = point.at(0).toLatin1();
  }
  // Each language appears only once in the table, so at most one entry matches.
  for (const Words& words : kWords) {
    if (words.Language == locale.language()) {
      options.TrueWord = words.TrueWord;
      options.FalseWord = words.FalseWord;
    }
  }
  return options;
}

}  // namespace kw::ui

// "Open archive...": the archive (a file chosen with "Browse..." or a
// postgresql:// URL typed in) and the time range to show, all of it by
// default. The last choice is offered again.

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "file_dialogs.h"

namespace kw::ui {

std::optional<ArchiveChoice> QtFileDialogs::ChooseArchive(QWidget* parent) {
  // The static keeps the last accepted choice for as long as the program runs, so the next open
  // offers it again. It starts as a file name with empty bounds, and a cancel leaves it unchanged.
  static ArchiveChoice last{QStringLiteral("kittiwake-archive.sqlite"), {}, {}};
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("Open archive"));
  auto* location = new QLineEdit(last.Location, &dialog);
  location->setMinimumWidth(360);
  location->setToolTip(QStringLiteral("An archive file, or postgresql://USER@HOST/DATABASE"));
  auto* browse = new QPushButton(QStringLiteral("Browse..."), &dialog);
  // The lambda captures the dialog and the location field by reference, which holds because it can
  // only run during exec() below. The browser starts at the typed location, and a cancelled browse
  // returns an empty name, which keeps the text.
  QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
    const QString file = QFileDialog::getOpenFileName(&dialog, QStringLiteral("Open archive"), location->text(),
                                                      QStringLiteral("Archives (*.sqlite *.db);;All Files (*)"));
    if (!file.isEmpty()) {
      location->setText(file);
    }
  });
  auto* where = new QHBoxLayout;
  where->addWidget(location);
  where->addWidget(browse);
  auto* from = new QLineEdit(last.From, &dialog);
  auto* to = new QLineEdit(last.To, &dialog);
  // Both bounds take the same format hint.
  for (QLineEdit* bound : {from, to}) {
    bound->setPlaceholderText(QStringLiteral("YYYY-MM-DD [hh:mm:ss], empty for all"));
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* form = new QFormLayout(&dialog);
  form->addRow(QStringLiteral("Archive:"), where);
  form->addRow(QStringLiteral("From:"), from);
  form->addRow(QStringLiteral("To:"), to);
  form->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) {
    return std::nullopt;
  }
  // The texts are stored trimmed, so spaces around a typed location or bound are neither returned
  // nor offered again next time.
  last = {location->text().trimmed(), from->text().trimmed(), to->text().trimmed()};
  return last;
}

}  // namespace kw::ui

/*
 * Implements the dialog seam with Qt and adds two helpers. QtFilter turns the pipe-separated
 * filter into Qt's ";;" list, and ChoiceLength measures a choice of files the way kMaxChoiceLength
 * counts it. Each dialog is a modal one built on the stack and run with exec. Cancelling maps to
 * nullopt, or to false from Confirm.
 */
#include "file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace kw::ui {

QString QtFilter(const QString& pipeFilter) {
  const QStringList parts = pipeFilter.split(QLatin1Char('|'));
  QStringList filters;
  // Parts go in caption/pattern pairs, and a trailing part without a pattern is dropped;
  // kLogFileFilter becomes "Log Files (*.kss);;Text Files (*.txt);;All Files (*)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString caption = parts[i];
    QString pattern = parts[i + 1];
    pattern.replace(QStringLiteral("*.*"), QStringLiteral("*"));
    // Qt separates the patterns of one filter by spaces, not semicolons.
    pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
    // Qt reads the patterns from the parentheses at the end of the caption.
    const qsizetype open = caption.lastIndexOf(QLatin1Char('('));
    // "All Files (*.*)" loses its old parentheses here, so the new pattern is the only one Qt
    // reads.
    if (open >= 0 && caption.endsWith(QLatin1Char(')'))) {
      caption.truncate(open);
    }
    filters << caption.trimmed() + QStringLiteral(" (") + pattern + QLatin1Char(')');
  }
  return filters.join(QStringLiteral(";;"));
}

int ChoiceLength(const QStringList& paths) {
  if (paths.isEmpty()) {
    return 0;
  }
  if (paths.size() == 1) {
    // "/a/b.kss" counts 8 characters plus a NUL, so 9.
    return static_cast<int>(QDir::toNativeSeparators(paths.front()).size()) + 1;
  }
  // For "/a/b.kss" and "/a/cd.kss": the folder "/a" counts 3, the names count 6 and 7, and the
  // final NUL brings it to 17. Every name is counted against the first file's folder.
  qsizetype length = QDir::toNativeSeparators(QFileInfo(paths.front()).absolutePath()).size() + 1;
  for (const QString& path : paths) {
    length += QFileInfo(path).fileName().size() + 1;
  }
  return static_cast<int>(length + 1);
}

std::optional<QStringList> QtFileDialogs::ChooseLogFiles(QWidget* parent, const QString& qtFilter) {
  QFileDialog dialog(parent);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilter(qtFilter);
  if (dialog.exec() != QDialog::Accepted) {
    return std::nullopt;
  }
  return dialog.selectedFiles();
}

std::optional<QString> QtFileDialogs::ChooseLimitsFile(QWidget* parent, const QString& current) {
  QFileDialog dialog(parent, QStringLiteral("Load limits"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({QStringLiteral("Limits files (*.toml)"), QStringLiteral("All files (*)")});
  if (!current.isEmpty()) {
    dialog.selectFile(current);
  }
  // An accepted dialog with no file selected counts as cancelled too.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return dialog.selectedFiles().front();
}

void QtFileDialogs::ShowMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("KITTIWAKE Telemetry Decoder"), text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace kw::ui

namespace kw::ui {

void QtFileDialogs::ShowInformation(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace kw::ui

namespace kw::ui {

std::optional<int> QtFileDialogs::ChooseRecord(QWidget* parent, int current, int count) {
  bool ok = false;
  const int chosen = QInputDialog::getInt(parent, QStringLiteral("Go to record"),
                                          QStringLiteral("Record (1 to %1):").arg(count), current, 1, count, 1, &ok);
  return ok ? std::optional<int>(chosen) : std::nullopt;
}

}  // namespace kw::ui

namespace kw::ui {

bool QtFileDialogs::Confirm(QWidget* parent, const QString& question, const QString& yes) {
  // NoButton leaves the box to the two buttons added below.
  QMessageBox box(QMessageBox::Question, QStringLiteral("KITTIWAKE Telemetry Decoder"), question, QMessageBox::NoButton,
                  parent);
  QPushButton* accept = box.addButton(yes, QMessageBox::AcceptRole);
  QPushButton* keep = box.addButton(QMessageBox::Cancel);
  // Enter or Escape pressed out of habit keeps what runs.
  box.setDefaultButton(keep);
  box.setEscapeButton(keep);
  box.exec();
  // Any way out other than the accept button returns false.
  return box.clickedButton() == accept;
}

}  // namespace kw::ui

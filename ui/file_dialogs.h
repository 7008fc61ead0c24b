#pragma once
// The dialogs the window opens, behind a seam: tests answer them without a
// modal loop that would wait for a person.

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace kw::ui {

// The choice of log files as the station's operators know it, in the
// "caption|pattern|caption|pattern" form.
inline constexpr const char* kLogFileFilter = "Log Files (*.kss)|*.kss|Text Files (*.txt)|*.txt|All Files (*.*)|*.*";

// The same choices as Qt writes them, in the same order. "*.*" becomes "*":
// here a file without a dot in its name is a file too.
QString QtFilter(const QString& pipeFilter);

// The longest text the choice of files may take: the folder, then each
// name, every part closed by a NUL, and one more NUL at the end (one file:
// its full path and a NUL).
inline constexpr int kMaxChoiceLength = 2048;
int ChoiceLength(const QStringList& paths);

// An archive and the time range to show from it, as the user typed them:
// a file path or URL, and bounds "YYYY-MM-DD[ hh[:mm[:ss]]]" (empty: open).
struct ArchiveChoice {
  QString Location;
  QString From;
  QString To;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen files with their full paths, or nothing when cancelled.
  virtual std::optional<QStringList> ChooseLogFiles(QWidget* parent, const QString& qtFilter) = 0;
  // "Load limits...": a limits file with its full path, or nothing when
  // cancelled; `current` (may be empty) is offered first.
  virtual std::optional<QString> ChooseLimitsFile(QWidget* parent, const QString& current) = 0;
  // A modal message with a single OK button and no icon.
  virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
  // A modal message with the information icon and a title.
  virtual void ShowInformation(QWidget* parent, const QString& title, const QString& text) = 0;
  // A record number from 1 to `count`, `current` offered first; nothing when
  // cancelled.
  virtual std::optional<int> ChooseRecord(QWidget* parent, int current, int count) = 0;
  // "Open archive...": the archive and its range, or nothing when cancelled.
  virtual std::optional<ArchiveChoice> ChooseArchive(QWidget* parent) = 0;
  // A question whose answer "No" (and closing it) leaves everything as it
  // is; true only for an explicit "Yes" (`yes` is that button's words).
  virtual bool Confirm(QWidget* parent, const QString& question, const QString& yes) = 0;
};

class QtFileDialogs final : public FileDialogs {
 public:
  std::optional<QStringList> ChooseLogFiles(QWidget* parent, const QString& qtFilter) override;
  std::optional<QString> ChooseLimitsFile(QWidget* parent, const QString& current) override;
  void ShowMessage(QWidget* parent, const QString& text) override;
  void ShowInformation(QWidget* parent, const QString& title, const QString& text) override;
  std::optional<int> ChooseRecord(QWidget* parent, int current, int count) override;
  std::optional<ArchiveChoice> ChooseArchive(QWidget* parent) override;
  bool Confirm(QWidget* parent, const QString& question, const QString& yes) override;
};

}  // namespace kw::ui

#pragma once
// Answers the window's dialogs without a person: the next choice of files
// (nothing for Cancel), and the messages shown so far.

#include <QStringList>
#include <optional>

#include "file_dialogs.h"

namespace kw::ui {

class FakeDialogs final : public FileDialogs {
 public:
  std::optional<QStringList> Answer;
  std::optional<ArchiveChoice> Archive;
  QStringList Messages;
  QString Filter;

  std::optional<QStringList> ChooseLogFiles(QWidget*, const QString& qtFilter) override {
    Filter = qtFilter;
    return Answer;
  }
  // The answer to "Load limits..." (nothing for Cancel).
  std::optional<QString> LimitsAnswer;
  std::optional<QString> ChooseLimitsFile(QWidget*, const QString&) override { return LimitsAnswer; }
  void ShowMessage(QWidget*, const QString& text) override { Messages << text; }
  std::optional<ArchiveChoice> ChooseArchive(QWidget*) override { return Archive; }
  void ShowInformation(QWidget*, const QString& title, const QString& text) override {
    Messages << title + QStringLiteral(": ") + text;
  }
  // The answer to "Go to record", and what the question offered.
  std::optional<int> Record;
  int Offered = 0;
  int Count = 0;
  std::optional<int> ChooseRecord(QWidget*, int current, int records) override {
    Offered = current;
    Count = records;
    return Record;
  }
  // The answer to every question, and the questions asked.
  bool Yes = true;
  QStringList Questions;
  bool Confirm(QWidget*, const QString& question, const QString&) override {
    Questions << question;
    return Yes;
  }
};

}  // namespace kw::ui

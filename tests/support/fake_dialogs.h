#pragma once
// Answers the window's dialogs without a person: the next choice of files
// (nothing for Cancel), and the messages shown so far.

#include <QStringList>
#include <optional>

#include "file_dialogs.h"

namespace kw::ui {

class FakeDialogs final : public FileDialogs {
 public:
  std::optional<QStringList> answer;
  std::optional<ArchiveChoice> archive;
  QStringList messages;
  QString filter;

  std::optional<QStringList> ChooseLogFiles(QWidget*, const QString& qtFilter) override {
    filter = qtFilter;
    return answer;
  }
  void ShowMessage(QWidget*, const QString& text) override { messages << text; }
  std::optional<ArchiveChoice> ChooseArchive(QWidget*) override { return archive; }
  void ShowInformation(QWidget*, const QString& title, const QString& text) override {
    messages << title + QStringLiteral(": ") + text;
  }
  // The answer to "Go to record", and what the question offered.
  std::optional<int> record;
  int offered = 0;
  int count = 0;
  std::optional<int> ChooseRecord(QWidget*, int current, int records) override {
    offered = current;
    count = records;
    return record;
  }
};

}  // namespace kw::ui

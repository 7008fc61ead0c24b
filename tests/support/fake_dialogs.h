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
  QStringList messages;
  QString filter;

  std::optional<QStringList> ChooseLogFiles(QWidget*, const QString& qtFilter) override {
    filter = qtFilter;
    return answer;
  }
  void ShowMessage(QWidget*, const QString& text) override { messages << text; }
  void ShowInformation(QWidget*, const QString& title, const QString& text) override {
    messages << title + QStringLiteral(": ") + text;
  }
};

}  // namespace kw::ui

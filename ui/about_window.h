#pragma once
// The About window: name, version, a picture of the satellite, the team's
// notices and the disclaimer. Modeless and without an owner, so the main
// window stays usable while it is open.

#include <QWidget>

class QLabel;

namespace kw::ui {

inline constexpr const char* kVersionText = "Version 0.1    (21 Feb 2018)";
extern const char* const kDisclaimer;

class AboutWindow final : public QWidget {
  Q_OBJECT

 public:
  AboutWindow();

  QLabel* VersionLabel() const { return version_; }
  QLabel* DisclaimerLabel() const { return disclaimer_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Fills the texts that are set when the window is loaded.
  void Load();

  QLabel* version_ = nullptr;
  QLabel* disclaimer_ = nullptr;
  bool centred_ = false;
};

}  // namespace kw::ui

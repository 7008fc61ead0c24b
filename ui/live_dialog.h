#pragma once
// "Receive live...": where the TNC is (TCP host and port, or a serial
// device and baud rate), where the recording goes, and whether and where
// frames are shared.

#include <QDialog>

#include "live_settings.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace kw::ui {

class LiveDialog final : public QDialog {
  Q_OBJECT

 public:
  LiveDialog(const LiveSettings& start, QWidget* parent = nullptr);

  // What the fields say now.
  LiveSettings Settings() const;

  // For tests.
  QRadioButton* TcpChoice() const { return tcp_; }
  QRadioButton* SerialChoice() const { return serial_; }
  QLineEdit* HostEdit() const { return host_; }
  QSpinBox* PortEdit() const { return port_; }
  QLineEdit* DeviceEdit() const { return device_; }
  QComboBox* BaudChoice() const { return baud_; }
  QLineEdit* FolderEdit() const { return folder_; }
  QGroupBox* SubmitGroup() const { return submit_; }
  QLineEdit* UrlEdit() const { return url_; }
  QLineEdit* NoradEdit() const { return norad_; }
  QLineEdit* CallsignEdit() const { return callsign_; }
  QLineEdit* PositionEdit() const { return position_; }
  QLabel* ProblemLabel() const { return problem_; }

  // OK: closes only when the settings can be used, else says what is wrong.
  void accept() override;

 private:
  void ChooseFolder();
  void ShowSourceFields();

  QRadioButton* tcp_ = nullptr;
  QRadioButton* serial_ = nullptr;
  QLineEdit* host_ = nullptr;
  QSpinBox* port_ = nullptr;
  QLineEdit* device_ = nullptr;
  QComboBox* baud_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QGroupBox* submit_ = nullptr;
  QLineEdit* url_ = nullptr;
  QLineEdit* norad_ = nullptr;
  QLineEdit* callsign_ = nullptr;
  QLineEdit* position_ = nullptr;
  QLabel* problem_ = nullptr;
};

}  // namespace kw::ui

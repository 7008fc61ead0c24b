/*
 * Builds a modal form for the live reception settings. It starts from a LiveSettings value: the
 * TNC source (TCP host and port, or serial device and baud), a recording folder, and optional
 * frame sharing with a server. Settings() reads the widgets back into a new LiveSettings with text
 * fields trimmed. accept() refuses to close while that value's Problem() reports anything, showing
 * the text in red instead.
 */
#include "live_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "daily_recorder.h"

namespace kw::ui {
namespace {

// The rates offered for the serial port; a stored rate not in this list cannot be chosen.
constexpr int kBauds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

}  // namespace

LiveDialog::LiveDialog(const LiveSettings& start, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Receive live"));
  auto* layout = new QVBoxLayout(this);

  auto* sourceBox = new QGroupBox(QStringLiteral("TNC"), this);
  auto* sourceForm = new QFormLayout(sourceBox);
  tcp_ = new QRadioButton(QStringLiteral("KISS over TCP"), sourceBox);
  host_ = new QLineEdit(start.Host, sourceBox);
  port_ = new QSpinBox(sourceBox);
  // The full TCP port range; QSpinBox clamps a starting value outside it to the nearest end.
  port_->setRange(1, 65535);
  port_->setValue(start.Port);
  auto* hostRow = new QHBoxLayout;
  hostRow->addWidget(host_, 1);
  hostRow->addWidget(new QLabel(QStringLiteral("Port"), sourceBox));
  hostRow->addWidget(port_);
  sourceForm->addRow(tcp_);
  sourceForm->addRow(QStringLiteral("Host"), hostRow);

  serial_ = new QRadioButton(QStringLiteral("KISS over a serial port"), sourceBox);
  device_ = new QLineEdit(start.Device, sourceBox);
  baud_ = new QComboBox(sourceBox);
  for (const int baud : kBauds) {
    baud_->addItem(QString::number(baud), baud);
  }
  // findData gives -1 for a baud not in kBauds, so such a value falls back to the first entry,
  // 1200.
  baud_->setCurrentIndex(std::max(0, baud_->findData(start.Baud)));
  auto* deviceRow = new QHBoxLayout;
  deviceRow->addWidget(device_, 1);
  deviceRow->addWidget(new QLabel(QStringLiteral("Baud"), sourceBox));
  deviceRow->addWidget(baud_);
  sourceForm->addRow(serial_);
  sourceForm->addRow(QStringLiteral("Device"), deviceRow);
  (start.From == LiveSettings::Source::Serial ? serial_ : tcp_)->setChecked(true);
  // Only tcp_ is connected: because the buttons are exclusive, any change of source toggles tcp_,
  // which is enough to refresh the fields.
  connect(tcp_, &QRadioButton::toggled, this, &LiveDialog::ShowSourceFields);
  layout->addWidget(sourceBox);

  auto* recordBox = new QGroupBox(QStringLiteral("Recording"), this);
  auto* recordRow = new QHBoxLayout(recordBox);
  folder_ = new QLineEdit(start.RecordFolder, recordBox);
  // The placeholder shows the default recording folder while the field is left empty.
  folder_->setPlaceholderText(QString::fromStdString(live::DefaultRecordingFolder().string()));
  auto* browse = new QPushButton(QStringLiteral("..."), recordBox);
  connect(browse, &QPushButton::clicked, this, &LiveDialog::ChooseFolder);
  recordRow->addWidget(new QLabel(QStringLiteral("Folder"), recordBox));
  recordRow->addWidget(folder_, 1);
  recordRow->addWidget(browse);
  layout->addWidget(recordBox);

  submit_ = new QGroupBox(QStringLiteral("Share frames with a telemetry server (SiDS)"), this);
  // A checkable group box disables its child fields while unchecked; Settings() reads the choice
  // from submit_->isChecked().
  submit_->setCheckable(true);
  submit_->setChecked(start.Submit);
  auto* submitForm = new QFormLayout(submit_);
  url_ = new QLineEdit(start.SubmitUrl, submit_);
  url_->setPlaceholderText(QStringLiteral("https://..."));
  norad_ = new QLineEdit(start.NoradId, submit_);
  callsign_ = new QLineEdit(start.Callsign, submit_);
  position_ = new QLineEdit(start.Position, submit_);
  position_->setPlaceholderText(QStringLiteral("52.0116,-4.3570"));
  submitForm->addRow(QStringLiteral("Address"), url_);
  submitForm->addRow(QStringLiteral("NORAD number"), norad_);
  submitForm->addRow(QStringLiteral("Callsign"), callsign_);
  submitForm->addRow(QStringLiteral("Position (lat,lon)"), position_);
  layout->addWidget(submit_);

  problem_ = new QLabel(this);
  problem_->setStyleSheet(QStringLiteral("color: #b00000"));
  problem_->hide();
  layout->addWidget(problem_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Receive"));
  connect(buttons, &QDialogButtonBox::accepted, this, &LiveDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &LiveDialog::reject);
  layout->addWidget(buttons);
  // The starting check above was set before the toggled connection existed, so the fields are
  // enabled or disabled here once by hand.
  ShowSourceFields();
}

void LiveDialog::ShowSourceFields() {
  const bool tcp = tcp_->isChecked();
  host_->setEnabled(tcp);
  port_->setEnabled(tcp);
  device_->setEnabled(!tcp);
  baud_->setEnabled(!tcp);
}

void LiveDialog::ChooseFolder() {
  const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Recording folder"), folder_->text());
  // A cancelled folder dialog returns an empty string, which keeps the folder already typed.
  if (!folder.isEmpty()) {
    folder_->setText(folder);
  }
}

LiveSettings LiveDialog::Settings() const {
  LiveSettings s;
  // Anything but the serial choice counts as TCP.
  s.From = serial_->isChecked() ? LiveSettings::Source::Serial : LiveSettings::Source::Tcp;
  s.Host = host_->text().trimmed();
  s.Port = port_->value();
  s.Device = device_->text().trimmed();
  // Baud comes from the item data stored with each entry, not from its displayed text.
  s.Baud = baud_->currentData().toInt();
  s.RecordFolder = folder_->text().trimmed();
  s.Submit = submit_->isChecked();
  s.SubmitUrl = url_->text().trimmed();
  s.NoradId = norad_->text().trimmed();
  s.Callsign = callsign_->text().trimmed();
  s.Position = position_->text().trimmed();
  return s;
}

void LiveDialog::accept() {
  // Settings() is rebuilt from the widgets on each press, so the check sees exactly what would be
  // returned.
  const QString problem = Settings().Problem();
  if (!problem.isEmpty()) {
    problem_->setText(problem);
    problem_->show();
    // Returning without calling QDialog::accept keeps the dialog open so the user can correct the
    // field; the message stays until a later press succeeds.
    return;
  }
  QDialog::accept();
}

}  // namespace kw::ui

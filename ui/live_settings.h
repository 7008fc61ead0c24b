#pragma once
// What "Receive live..." asks for, and where the window remembers it
// between runs (QSettings, group "live").

#include <QString>

#include "live_config.h"

class QSettings;

namespace kw::ui {

struct LiveSettings {
  enum class Source { Tcp, Serial };
  Source From = Source::Tcp;
  QString Host = QString::fromLatin1(live::kUsualTncHost);
  int Port = live::kUsualKissTcpPort;
  QString Device = QString::fromLatin1(live::kUsualSerialDevice);
  int Baud = live::kUsualBaud;
  QString RecordFolder;  // empty: the user's data folder (kittiwake/logs)

  bool Submit = false;
  QString SubmitUrl;
  QString NoradId;
  QString Callsign;
  QString Position;  // "LAT,LON"

  // The session these settings ask for: recorded into the chosen folder
  // (or the user's data folder), submitting through the usual queue file.
  live::LiveConfig ToConfig() const;
  // The name the status line uses: "127.0.0.1:8001", "/dev/ttyUSB0".
  QString SourceName() const;
  // Empty when the settings can be used, otherwise what is wrong with them
  // (live::Check's words).
  QString Problem() const;

  static LiveSettings Load(QSettings& settings);
  void Save(QSettings& settings) const;
};

}  // namespace kw::ui

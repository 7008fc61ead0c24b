#include "live_settings.h"

#include <QSettings>

#include "byte_source.h"
#include "http_post.h"
#include "submission_form.h"

namespace kw::ui {

QString LiveSettings::SourceName() const {
  if (From == Source::Serial) {
    return Device;
  }
  return (Host.contains(QLatin1Char(':')) ? QLatin1Char('[') + Host + QLatin1Char(']') : Host) + QLatin1Char(':') +
         QString::number(Port);
}

QString LiveSettings::Problem() const {
  if (From == Source::Tcp) {
    if (Host.trimmed().isEmpty()) {
      return QStringLiteral("Enter the TNC's host.");
    }
    if (Port < 1 || Port > 65535) {
      return QStringLiteral("The port is a number from 1 to 65535.");
    }
  } else {
    if (Device.trimmed().isEmpty()) {
      return QStringLiteral("Enter the serial device.");
    }
    if (!live::IsSupportedBaud(Baud)) {
      return QStringLiteral("%1 baud is no standard serial speed.").arg(Baud);
    }
  }
  if (Submit) {
    const QString scheme = SubmitUrl.section(QLatin1Char(':'), 0, 0).toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
      return QStringLiteral("The submission address starts with http:// or https://.");
    }
    bool ok = false;
    NoradId.toUInt(&ok);
    if (!ok) {
      return QStringLiteral("The NORAD number is a whole number.");
    }
    if (Callsign.trimmed().isEmpty()) {
      return QStringLiteral("Enter the station's callsign.");
    }
    if (!live::ParsePosition(Position.toStdString())) {
      return QStringLiteral("The position is LAT,LON in decimal degrees, e.g. 52.01,-4.36.");
    }
  }
  return {};
}

LiveSettings LiveSettings::Load(QSettings& settings) {
  LiveSettings s;
  settings.beginGroup(QStringLiteral("live"));
  s.From =
      settings.value(QStringLiteral("source")).toString() == QLatin1String("serial") ? Source::Serial : Source::Tcp;
  s.Host = settings.value(QStringLiteral("host"), s.Host).toString();
  s.Port = settings.value(QStringLiteral("port"), s.Port).toInt();
  s.Device = settings.value(QStringLiteral("device"), s.Device).toString();
  s.Baud = settings.value(QStringLiteral("baud"), s.Baud).toInt();
  s.RecordFolder = settings.value(QStringLiteral("recordFolder")).toString();
  s.Submit = settings.value(QStringLiteral("submit"), false).toBool();
  s.SubmitUrl = settings.value(QStringLiteral("submitUrl")).toString();
  s.NoradId = settings.value(QStringLiteral("noradId")).toString();
  s.Callsign = settings.value(QStringLiteral("callsign")).toString();
  s.Position = settings.value(QStringLiteral("position")).toString();
  settings.endGroup();
  return s;
}

void LiveSettings::Save(QSettings& settings) const {
  settings.beginGroup(QStringLiteral("live"));
  settings.setValue(QStringLiteral("source"),
                    From == Source::Serial ? QStringLiteral("serial") : QStringLiteral("tcp"));
  settings.setValue(QStringLiteral("host"), Host);
  settings.setValue(QStringLiteral("port"), Port);
  settings.setValue(QStringLiteral("device"), Device);
  settings.setValue(QStringLiteral("baud"), Baud);
  settings.setValue(QStringLiteral("recordFolder"), RecordFolder);
  settings.setValue(QStringLiteral("submit"), Submit);
  // A password in the address is not written into the settings file in
  // the clear; the user types it again when it is needed.
  settings.setValue(QStringLiteral("submitUrl"),
                    QString::fromStdString(live::UrlWithoutCredentials(SubmitUrl.toStdString())));
  settings.setValue(QStringLiteral("noradId"), NoradId);
  settings.setValue(QStringLiteral("callsign"), Callsign);
  settings.setValue(QStringLiteral("position"), Position);
  settings.endGroup();
}

}  // namespace kw::ui

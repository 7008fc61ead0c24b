/*
 * Converts the live settings between the dialog's fields, the QSettings group "live" and the
 * live::LiveConfig the receiver takes. SourceName and Problem each build a config and ask the live
 * helpers, so they judge the same config that Start runs.
 */
#include "live_settings.h"

#include <QSettings>
#include <limits>

#include "daily_recorder.h"
#include "http_post.h"
#include "problem.h"
#include "submission_form.h"

namespace kw::ui {

live::LiveConfig LiveSettings::ToConfig() const {
  live::LiveConfig config;
  // Host, port, device and baud are all copied whatever From says.
  config.Source.From = From == Source::Serial ? live::SourceConfig::Kind::Serial : live::SourceConfig::Kind::Tcp;
  config.Source.Host = Host.toStdString();
  config.Source.Port = Port;
  config.Source.Device = Device.toStdString();
  config.Source.Baud = Baud;
  // An empty folder means live::DefaultRecordingFolder().
  config.RecordFolder =
      RecordFolder.isEmpty() ? live::DefaultRecordingFolder() : std::filesystem::path(RecordFolder.toStdString());
  // A submission config exists only when Submit is on, whatever the submit fields hold.
  if (Submit) {
    live::SubmitConfig submit;
    submit.Url = SubmitUrl.toStdString();
    submit.NoradId = NoradId.toStdString();
    submit.Callsign = Callsign.toStdString();
    // An unreadable position gives NaN for both coordinates rather than failing here.
    const auto position = live::ParsePosition(Position.toStdString());
    submit.Latitude = position ? position->first : std::numeric_limits<double>::quiet_NaN();
    submit.Longitude = position ? position->second : std::numeric_limits<double>::quiet_NaN();
    config.Submission = std::move(submit);
  }
  return config;
}

QString LiveSettings::SourceName() const { return QString::fromStdString(live::SourceName(ToConfig().Source)); }

QString LiveSettings::Problem() const { return QString::fromStdString(Describe(live::Check(ToConfig()))); }

LiveSettings LiveSettings::Load(QSettings& settings) {
  LiveSettings s;
  settings.beginGroup(QStringLiteral("live"));
  // Anything but "serial", a missing value included, means TCP.
  s.From =
      settings.value(QStringLiteral("source")).toString() == QLatin1String("serial") ? Source::Serial : Source::Tcp;
  // A missing key keeps the struct's initial value.
  s.Host = settings.value(QStringLiteral("host"), s.Host).toString();
  s.Port = settings.value(QStringLiteral("port"), s.Port).toInt();
  s.Device = settings.value(QStringLiteral("device"), s.Device).toString();
  s.Baud = settings.value(QStringLiteral("baud"), s.Baud).toInt();
  // A missing folder stays empty, which ToConfig turns into the default folder.
  s.RecordFolder = settings.value(QStringLiteral("recordFolder")).toString();
  // Submitting is off unless it was saved as on.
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
  // Written as the same two words that Load reads.
  settings.setValue(QStringLiteral("source"),
                    From == Source::Serial ? QStringLiteral("serial") : QStringLiteral("tcp"));
  settings.setValue(QStringLiteral("host"), Host);
  settings.setValue(QStringLiteral("port"), Port);
  settings.setValue(QStringLiteral("device"), Device);
  settings.setValue(QStringLiteral("baud"), Baud);
  settings.setValue(QStringLiteral("recordFolder"), RecordFolder);
  settings.setValue(QStringLiteral("submit"), Submit);
  // A password or an access key in the address ("?key=...") is not written
  // into the settings file in the clear; the user types it again when it
  // is needed. The session started now still sends with it.
  settings.setValue(QStringLiteral("submitUrl"),
                    QString::fromStdString(live::UrlWithoutCredentials(SubmitUrl.toStdString())));
  settings.setValue(QStringLiteral("noradId"), NoradId);
  settings.setValue(QStringLiteral("callsign"), Callsign);
  settings.setValue(QStringLiteral("position"), Position);
  settings.endGroup();
}

}  // namespace kw::ui

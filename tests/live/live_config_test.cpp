// The one check of a live session's settings, which both front ends use:
// each wrong setting and the words that say so.

#include "live_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace kw::live {
namespace {

LiveConfig Submitting() {
  LiveConfig config;
  SubmitConfig submit;
  submit.Url = "https://db.example.org/api/telemetry/";
  submit.NoradId = "99999";
  submit.Callsign = "KW1ABC";
  submit.Latitude = 52.0116;
  submit.Longitude = -4.357;
  config.Submission = submit;
  return config;
}

TEST(LiveConfigCheck, SaysWhichSettingIsWrong) {
  struct Case {
    // Breaks one setting of the valid config in place; Message is the exact text Describe must
    // give for Check's result on that config.
    std::function<void(LiveConfig&)> Spoil;
    std::string Message;
  };
  // A host of two spaces counts as empty; ports 0 and 65536 sit just outside 1..65535 on either
  // side, and a NaN latitude is refused like one beyond ±90.
  const std::vector<Case> cases = {
      {[](LiveConfig& c) { c.Source.Host.assign(2, ' '); }, "The TNC's host is empty."},
      {[](LiveConfig& c) { c.Source.Port = 0; }, "The port is a number from 1 to 65535."},
      {[](LiveConfig& c) { c.Source.Port = 65536; }, "The port is a number from 1 to 65535."},
      {[](LiveConfig& c) {
         // Fields go in the order kind, host, port, device, baud, as the TCP and serial names in
         // the last test show.
         c.Source = {SourceConfig::Kind::Serial, {}, 0, "", 9600};
       },
       "The serial device is empty."},
      {[](LiveConfig& c) {
         // The device is set, so only the speed can fail; 9601 is one above the standard 9600 and
         // is refused.
         c.Source = {SourceConfig::Kind::Serial, {}, 0, "/dev/ttyS0", 9601};
       },
       "9601 baud is no standard serial speed."},
      {[](LiveConfig& c) { c.Submission->Url = "ftp://db.example.org/"; },
       "The submission address starts with http:// or https://."},
      {[](LiveConfig& c) { c.Submission->Url = "db.example.org"; },
       "The submission address starts with http:// or https://."},
      {[](LiveConfig& c) { c.Submission->NoradId = ""; }, "The NORAD number is a whole number."},
      {[](LiveConfig& c) { c.Submission->NoradId = "-1"; }, "The NORAD number is a whole number."},
      {[](LiveConfig& c) { c.Submission->NoradId = "9x"; }, "The NORAD number is a whole number."},
      {[](LiveConfig& c) { c.Submission->Callsign = ""; }, "The station's callsign is needed to submit frames."},
      {[](LiveConfig& c) { c.Submission->Callsign = " \t"; }, "The station's callsign is needed to submit frames."},
      {[](LiveConfig& c) { c.Submission->Latitude = 90.5; },
       "The position is LAT,LON in decimal degrees, e.g. 52.01,-4.36."},
      {[](LiveConfig& c) { c.Submission->Longitude = -181; },
       "The position is LAT,LON in decimal degrees, e.g. 52.01,-4.36."},
      {[](LiveConfig& c) { c.Submission->Latitude = std::nan(""); },
       "The position is LAT,LON in decimal degrees, e.g. 52.01,-4.36."},
  };
  // Every case starts again from a fresh Submitting(), so a setting spoiled by one case never
  // reaches the next.
  for (const Case& c : cases) {
    LiveConfig config = Submitting();
    c.Spoil(config);
    EXPECT_EQ(Describe(Check(config)), c.Message);
  }
}

TEST(LiveConfigCheck, TakesWhatCanBeUsed) {
  // A default config with no submission set is accepted as it stands.
  EXPECT_TRUE(Check(LiveConfig{}).Ok());
  EXPECT_TRUE(Check(Submitting()).Ok());
  LiveConfig config = Submitting();
  // An upper-case scheme is accepted, as is an address given by IP with a port.
  config.Submission->Url = "HTTP://127.0.0.1:8080/t";
  config.Source = {SourceConfig::Kind::StandardInput, {}, 0, {}, 0};  // nothing of a TNC's to check
  EXPECT_TRUE(Check(config).Ok());
  // Without submission its settings are not looked at.
  config.Submission.reset();
  EXPECT_TRUE(Check(config).Ok());
}

TEST(LiveConfig, NamesTheSourceAsTheStatusLineDoes) {
  EXPECT_EQ(SourceName({SourceConfig::Kind::Tcp, "127.0.0.1", 8001, {}, 0}), "127.0.0.1:8001");
  // An IPv6 host is bracketed so that its colons stay apart from the colon before the port.
  EXPECT_EQ(SourceName({SourceConfig::Kind::Tcp, "::1", 8001, {}, 0}), "[::1]:8001");
  // A serial source is named by its device alone, without its baud rate.
  EXPECT_EQ(SourceName({SourceConfig::Kind::Serial, {}, 0, "/dev/ttyUSB0", 9600}), "/dev/ttyUSB0");
  EXPECT_EQ(SourceName({SourceConfig::Kind::StandardInput, {}, 0, {}, 0}), "standard input");
}

}  // namespace
}  // namespace kw::live

#pragma once
// What a live session is set up with, whichever front end sets it up: the
// source, the recording and the submission, and the one check of them that
// says what is wrong in words a user can act on.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "byte_source.h"
#include "live_link.h"
#include "problem.h"
#include "submission_form.h"

namespace kw::live {

// Where a TNC usually is: its KISS TCP port on this machine, or the first
// USB serial adapter at the speed TNCs ship with.
inline constexpr const char* kUsualTncHost = "127.0.0.1";
inline constexpr int kUsualKissTcpPort = 8001;
inline constexpr const char* kUsualSerialDevice = "/dev/ttyUSB0";
inline constexpr int kUsualBaud = 9600;

struct SourceConfig {
  enum class Kind : std::uint8_t { Tcp, Serial, StandardInput };
  Kind From = Kind::Tcp;
  std::string Host = kUsualTncHost;
  int Port = kUsualKissTcpPort;  // wider than a port, so that a wrong one can be told
  std::string Device = kUsualSerialDevice;
  int Baud = kUsualBaud;
};

struct LiveConfig {
  SourceConfig Source;
  // The folder of the daily recording (DefaultRecordingFolder() is the
  // usual one); nothing is recorded without one.
  std::optional<std::filesystem::path> RecordFolder;
  // Frames are shared with a telemetry server only when set.
  std::optional<SubmitConfig> Submission;
  LinkTiming Timing;
};

// Ok() when the session can start with `config`, otherwise the first
// setting that is wrong: {"The port", None, "is a number from 1 to 65535."}.
Problem Check(const LiveConfig& config);

// "127.0.0.1:8001", "[::1]:8001", "/dev/ttyUSB0", "standard input": what
// the status line names.
std::string SourceName(const SourceConfig& source);

// The source `config` names; only for a config that passed Check.
std::unique_ptr<ByteSource> MakeSource(const SourceConfig& config);

}  // namespace kw::live

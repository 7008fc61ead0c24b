/*
 * Checks a LiveConfig before a session starts and builds the byte source it names. Check looks at
 * the source first and, only when a submission is set, at the submission. It returns the first
 * wrong setting as a Problem whose setting and wording read as one sentence, or an empty Problem
 * when all is well. MakeSource turns a SourceConfig into a TCP, serial or standard-input source,
 * and SourceName builds one just to ask its name.
 */
#include "live_config.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>

namespace kw::live {
namespace {

constexpr const char* kStandardInputName = "standard input";

// True for empty text as well as for whitespace only, since all_of over an empty range is true.
bool Blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// Digits only: from_chars skips no whitespace and takes no sign, so "25544 " stops short of the
// end and fails. A value above 4294967295 gives result_out_of_range and fails too.
bool WholeNumber(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Only these schemes are ever sent to; anything else would fail frame by
// frame once reception runs.
bool HttpUrl(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) {
    return false;
  }
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme == "http" || scheme == "https";
}

Problem Wrong(std::string setting, std::string what) {
  return Problem::Said(std::move(setting), Action::None, std::move(what));
}

Problem CheckSource(const SourceConfig& source) {
  switch (source.From) {
    case SourceConfig::Kind::Tcp:
      if (Blank(source.Host)) {
        return Wrong("The TNC's host", "is empty.");
      }
      // Port is an int, so 70000 or -1 is reported here rather than wrapped.
      if (source.Port < 1 || source.Port > 65535) {
        return Wrong("The port", "is a number from 1 to 65535.");
      }
      return {};
    case SourceConfig::Kind::Serial:
      if (Blank(source.Device)) {
        return Wrong("The serial device", "is empty.");
      }
      if (!IsSupportedBaud(source.Baud)) {
        return Wrong(std::to_string(source.Baud) + " baud", "is no standard serial speed.");
      }
      return {};
    case SourceConfig::Kind::StandardInput:
      return {};
  }
  // Reached only for a Kind value outside the enum.
  return {};
}

Problem CheckSubmission(const SubmitConfig& submit) {
  if (!HttpUrl(submit.Url)) {
    return Wrong("The submission address", "starts with http:// or https://.");
  }
  if (!WholeNumber(submit.NoradId)) {
    return Wrong("The NORAD number", "is a whole number.");
  }
  // A frame without its station is of no use to the server.
  if (Blank(submit.Callsign)) {
    return Wrong("The station's callsign", "is needed to submit frames.");
  }
  // isfinite comes first because NaN compares false with 90, so a NaN latitude would otherwise
  // pass the range test; 90.5 or -181 fail it.
  if (!std::isfinite(submit.Latitude) || !std::isfinite(submit.Longitude) || std::fabs(submit.Latitude) > 90 ||
      std::fabs(submit.Longitude) > 180) {
    return Wrong("The position", "is LAT,LON in decimal degrees, e.g. 52.01,-4.36.");
  }
  return {};
}

}  // namespace

Problem Check(const LiveConfig& config) {
  if (Problem problem = CheckSource(config.Source); !problem.Ok()) {
    return problem;
  }
  if (config.Submission) {
    return CheckSubmission(*config.Submission);
  }
  return {};
}

// The source's own name, so that it is worded in one place.
std::string SourceName(const SourceConfig& source) { return MakeSource(source)->Name(); }

std::unique_ptr<ByteSource> MakeSource(const SourceConfig& config) {
  switch (config.From) {
    case SourceConfig::Kind::Tcp:
      // The narrowing keeps the value only because Check limited the port to 1..65535; an
      // unchecked 70000 would become 4464.
      return MakeTcpSource(config.Host, static_cast<std::uint16_t>(config.Port));
    case SourceConfig::Kind::Serial:
      return MakeSerialSource(config.Device, config.Baud);
    case SourceConfig::Kind::StandardInput:
      break;
  }
  // Standard input leaves the switch and ends here, as would any Kind value outside the enum.
  return MakeDescriptorSource(STDIN_FILENO, kStandardInputName);
}

}  // namespace kw::live

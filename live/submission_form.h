#pragma once
// What one frame shared with a telemetry server says, in the Simple
// Downlink Sharing convention: a form of URL-encoded fields
//
//   noradID=<number>&source=<callsign>&timestamp=2026-12-13T02:23:52.123Z
//   &frame=<AX.25 frame, upper-case hex>&locator=longLat
//   &longitude=4.3570E&latitude=52.0116N[&azimuth=..&elevation=..]
//
// and the station settings it is made from. Text only: how it travels is
// the HTTP part's business (http_post.h).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "frame_buffer.h"
#include "problem.h"

namespace kw::live {

// The form's field names: the form is made and read back here only.
namespace form_field {
inline constexpr std::string_view kNoradId = "noradID";
inline constexpr std::string_view kSource = "source";
inline constexpr std::string_view kTimestamp = "timestamp";
inline constexpr std::string_view kFrame = "frame";
inline constexpr std::string_view kLocator = "locator";
inline constexpr std::string_view kLongitude = "longitude";
inline constexpr std::string_view kLatitude = "latitude";
inline constexpr std::string_view kAzimuth = "azimuth";
inline constexpr std::string_view kElevation = "elevation";
}  // namespace form_field

// A station's call sign in a form: at most this many bytes of UTF-8.
inline constexpr std::size_t kLongestSource = 64;

struct SubmitConfig {
  std::string Url;
  std::string NoradId;
  std::string Callsign;
  double Latitude = 0;   // degrees, north positive
  double Longitude = 0;  // degrees, east positive
  std::optional<double> Azimuth;
  std::optional<double> Elevation;
  // Where unsent frames wait; empty: DefaultSubmitQueue().
  std::filesystem::path QueueFile;
  // A file whose first line is the station's token for the server, sent as
  // "Authorization: Token TOKEN"; empty: no token.
  std::filesystem::path TokenFile;
  int TimeoutMs = 15000;
  // Pauses are counted in these milliseconds per second (tests shorten them).
  int MillisecondsPerSecond = 1000;
};

// The token in `file`, or why it cannot be used. The token is a secret: the
// file must be the user's own, readable by nobody else (as a key of a
// secure shell must be), and the token one word of visible ASCII, so that
// nothing in the file can add to the request's header.
std::variant<std::string, Problem> ReadSubmitToken(const std::filesystem::path& file);

// ~/.local/share/kittiwake/submit-queue (or under $XDG_DATA_HOME).
std::filesystem::path DefaultSubmitQueue();

// "LAT,LON" in decimal degrees; nullopt when malformed or out of range.
std::optional<std::pair<double, double>> ParsePosition(const std::string& text);

// Every byte but the unreserved ones (letters, digits, "-._~") as %XX, so
// that no value can spill into the next field.
std::string UrlEncode(std::string_view value);

// The form body of one submission, every value URL-encoded.
std::string SubmissionForm(const SubmitConfig& config, const std::string& isoTimestamp, const std::string& frameHex);

// One submission as a server reads it back.
struct ReceivedSubmission {
  std::string NoradId;
  std::string Source;              // valid UTF-8, no control characters
  std::string RxTime;              // the timestamp as "YYYY-MM-DD hh:mm:ss" UTC, a plausible time
  std::vector<std::uint8_t> Ax25;  // the frame without a KISS command byte, 1 to kLongestAx25 bytes
  std::string Locator;             // as sent, possibly empty
  std::string Longitude;
  std::string Latitude;
};

// The longest frame a station submits: with its KISS command byte, what
// the reader keeps of a frame.
inline constexpr std::size_t kLongestAx25 = FrameBuffer::kCells - 1;

// The form `body` read back, or the first field that is missing or
// malformed: a Problem whose subject is the field's name ("frame is not
// hexadecimal digits"), one line, never quoting the value.
std::variant<ReceivedSubmission, Problem> ReadSubmissionForm(std::string_view body);

}  // namespace kw::live

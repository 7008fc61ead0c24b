/*
 * Builds and reads back the URL-encoded form of one submission. SubmissionForm writes the fields
 * in a fixed order, passing every value through UrlEncode. ReadSubmissionForm splits a body at '&'
 * and '=', decodes the seven fields it knows, then checks them in turn and stops at the first
 * fault. ReadSubmitToken and ParsePosition check the station's token file and position text.
 */
#include "submission_form.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "daily_recorder.h"
#include "hex_digits.h"
#include "rx_time.h"
#include "utc_time.h"
#include "utf8_text.h"

namespace kw::live {
namespace {

// Gives the magnitude with four decimals and a hemisphere letter in place of a sign:
// Degrees(-4.357, 'E', 'W') gives "4.3570W", and 0 takes the positive letter.
std::string Degrees(double value, char positive, char negative) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f%c", std::fabs(value), value < 0 ? negative : positive);
  return text;
}

// One decimal, rounded by snprintf: 12.34 gives "12.3".
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Accepts blanks around the number and one leading '+', which from_chars alone refuses. The whole
// text must be consumed, so "52.0x" fails, and infinity or NaN is refused.
bool ParseDouble(std::string_view text, double& value) {
  while (!text.empty() && text.front() == ' ') {
    text.remove_prefix(1);
  }
  while (!text.empty() && text.back() == ' ') {
    text.remove_suffix(1);
  }
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

bool Unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// -1 marks a byte that is not a hex digit of either case, and callers test for it before combining
// two digits.
int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

// A form value: "+" for a blank, %XX for any byte. Nothing for a "%" that
// is not followed by two hex digits.
std::optional<std::string> UrlDecode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  // For example, "a+b%2Fc" becomes "a b/c".
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '+') {
      out.push_back(' ');
    } else if (value[i] != '%') {
      out.push_back(value[i]);
    } else if (i + 2 < value.size() && HexValue(value[i + 1]) >= 0 && HexValue(value[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(value[i + 1]) * 16 + HexValue(value[i + 2])));
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

Problem FieldProblem(std::string_view field, std::string reason) {
  return Problem::Said(std::string(field), Action::None, std::move(reason));
}

}  // namespace

std::filesystem::path DefaultSubmitQueue() { return DataFolder() / "submit-queue"; }

std::variant<std::string, Problem> ReadSubmitToken(const std::filesystem::path& file) {
  const std::string name = "token file " + file.string();
  struct stat info {};
  // stat follows a symbolic link, so the checks below apply to the file it points to.
  if (::stat(file.c_str(), &info) != 0) {
    return Problem::System(name, Action::Read, errno);
  }
  if (!S_ISREG(info.st_mode)) {
    return Problem::Said(name, Action::Read, "not a regular file");
  }
  // Any group or other permission bit, or an owner other than the effective user, refuses the
  // file: mode 0640 fails, while 0600 or 0400 passes.
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 || info.st_uid != ::geteuid()) {
    return Problem::Said(name, Action::None,
                         "may be read by others: make it your own and readable by you alone (chmod 600)");
  }
  std::ifstream in(file);
  std::string token;
  // Only the first line is read; anything after it is ignored.
  if (!in || !std::getline(in, token)) {
    return Problem::Said(name, Action::None, "holds no token");
  }
  // Trailing CR, blanks and tabs are dropped, so a file with CRLF endings still works; leading
  // blanks stay and fail the check below.
  while (!token.empty() && (token.back() == '\r' || token.back() == ' ' || token.back() == '\t')) {
    token.pop_back();
  }
  if (token.empty()) {
    return Problem::Said(name, Action::None, "holds no token");
  }
  // Every byte up to and including the space, and every byte past '~', is refused, so no CR, LF or
  // blank reaches the header.
  for (const char c : token) {
    if (c <= ' ' || c > '~') {
      return Problem::Said(name, Action::None, "holds a token with a blank or a byte outside visible ASCII");
    }
  }
  return token;
}

// For example, "52.0116, 4.357" gives (52.0116, 4.357). Only the first comma splits, so "1,2,3"
// fails on the longitude text "2,3".
std::optional<std::pair<double, double>> ParsePosition(const std::string& text) {
  const auto comma = text.find(',');
  if (comma == std::string::npos) {
    return std::nullopt;
  }
  double lat = 0;
  double lon = 0;
  if (!ParseDouble(std::string_view(text).substr(0, comma), lat) ||
      !ParseDouble(std::string_view(text).substr(comma + 1), lon) || std::fabs(lat) > 90 || std::fabs(lon) > 180) {
    return std::nullopt;
  }
  return std::make_pair(lat, lon);
}

std::string UrlEncode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (Unreserved(c)) {
      out.push_back(c);
    } else {
      // The cast to unsigned gives bytes from 0x80 up their two hex digits, so each byte of a
      // UTF-8 "é" becomes its own %XX triple.
      const auto byte = static_cast<std::uint8_t>(c);
      out.push_back('%');
      out.push_back(HighDigit(byte));
      out.push_back(LowDigit(byte));
    }
  }
  return out;
}

std::string SubmissionForm(const SubmitConfig& config, const std::string& isoTimestamp, const std::string& frameHex) {
  namespace f = form_field;
  std::string form;
  // Puts '&' before every pair but the first; names go in unencoded, as each is letters only.
  const auto add = [&form](std::string_view name, std::string_view value) {
    form += form.empty() ? "" : "&";
    form += name;
    form += '=';
    form += UrlEncode(value);
  };
  add(f::kNoradId, config.NoradId);
  add(f::kSource, config.Callsign);
  add(f::kTimestamp, isoTimestamp);
  add(f::kFrame, frameHex);
  add(f::kLocator, "longLat");
  add(f::kLongitude, Degrees(config.Longitude, 'E', 'W'));
  add(f::kLatitude, Degrees(config.Latitude, 'N', 'S'));
  // Azimuth and elevation are added only when set, so a form has seven to nine fields.
  if (config.Azimuth) {
    add(f::kAzimuth, Number(*config.Azimuth));
  }
  if (config.Elevation) {
    add(f::kElevation, Number(*config.Elevation));
  }
  return form;
}

}  // namespace kw::live

namespace kw::live {

std::variant<ReceivedSubmission, Problem> ReadSubmissionForm(std::string_view body) {
  namespace f = form_field;
  // Only the fields read here; others (azimuth, elevation, what another
  // forwarder adds) are passed over.
  struct Field {
    std::string_view Name;
    std::optional<std::string> Value;
  };
  // Each field starts without a value, which tells a field never sent apart from one sent empty
  // ("frame=").
  std::array<Field, 7> fields{{{f::kNoradId, {}},
                               {f::kSource, {}},
                               {f::kTimestamp, {}},
                               {f::kFrame, {}},
                               {f::kLocator, {}},
                               {f::kLongitude, {}},
                               {f::kLatitude, {}}}};
  // Empty pairs from "&&" or a trailing '&' are skipped, and a pair without '=' counts as an empty
  // value.
  while (!body.empty()) {
    const std::size_t amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    if (pair.empty()) {
      continue;
    }
    const std::size_t eq = pair.find('=');
    const std::string_view name = pair.substr(0, eq);
    // Names are compared before decoding, so an encoded name such as "fr%61me" is not recognised
    // and is passed over as unknown.
    for (Field& field : fields) {
      if (field.Name != name) {
        continue;
      }
      // A repeated field is refused rather than letting one copy win.
      if (field.Value) {
        return FieldProblem(name, "is given twice");
      }
      auto value = UrlDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
      if (!value) {
        return FieldProblem(name, "has a '%' that is not followed by two hex digits");
      }
      field.Value = std::move(value);
    }
  }
  const auto value = [&](std::string_view name) -> std::optional<std::string>& {
    for (Field& field : fields) {
      if (field.Name == name) {
        return field.Value;
      }
    }
    return fields.front().Value;  // every name asked for is in the table
  };

  ReceivedSubmission out;
  // noradID
  const auto& norad = value(f::kNoradId);
  // For example, "25544" passes. More than nine characters, a sign, a blank or a letter fails.
  if (!norad || norad->empty()) {
    return FieldProblem(f::kNoradId, "is missing");
  }
  if (norad->size() > 9 || norad->find_first_not_of("0123456789") != std::string::npos) {
    return FieldProblem(f::kNoradId, "is not a catalogue number");
  }
  out.NoradId = *norad;
  // source
  const auto& source = value(f::kSource);
  // A value of blanks alone counts as missing; otherwise the source is kept as sent, blanks
  // included.
  if (!source || source->find_first_not_of(' ') == std::string::npos) {
    return FieldProblem(f::kSource, "is missing");
  }
  if (source->size() > kLongestSource) {
    return FieldProblem(f::kSource, "is longer than " + std::to_string(kLongestSource) + " bytes");
  }
  if (!IsUtf8(*source)) {
    return FieldProblem(f::kSource, "is not UTF-8 text");
  }
  for (const char c : *source) {
    const auto b = static_cast<unsigned char>(c);
    // Only bytes below 0x20 and DEL are refused; bytes from 0x80 up pass this loop, their encoding
    // having been checked above.
    if (b < 0x20 || b == 0x7F) {
      return FieldProblem(f::kSource, "holds a control character");
    }
  }
  out.Source = *source;
  // timestamp
  const auto& timestamp = value(f::kTimestamp);
  if (!timestamp || timestamp->empty()) {
    return FieldProblem(f::kTimestamp, "is missing");
  }
  auto rxTime = RxTimeFromIso8601(*timestamp);
  if (!rxTime) {
    return FieldProblem(f::kTimestamp, "is not an ISO 8601 UTC time like 2026-12-13T02:23:52.123Z");
  }
  if (!IsPlausibleRxTime(*rxTime)) {
    return FieldProblem(f::kTimestamp, "is not a plausible time of reception");
  }
  out.RxTime = std::move(*rxTime);
  // frame
  const auto& frame = value(f::kFrame);
  if (!frame || frame->empty()) {
    return FieldProblem(f::kFrame, "is missing");
  }
  // Length is checked before any digit, so "ABC" fails for its odd length, and a frame that is too
  // long fails before it is decoded.
  if (frame->size() % 2 != 0) {
    return FieldProblem(f::kFrame, "has an odd number of hex digits");
  }
  if (frame->size() / 2 > kLongestAx25) {
    return FieldProblem(f::kFrame, "is longer than " + std::to_string(kLongestAx25) + " bytes");
  }
  out.Ax25.reserve(frame->size() / 2);
  // Lower-case digits are accepted too: "0aFF" gives the bytes 0x0A and 0xFF.
  for (std::size_t i = 0; i < frame->size(); i += 2) {
    const int high = HexValue((*frame)[i]);
    const int low = HexValue((*frame)[i + 1]);
    if (high < 0 || low < 0) {
      return FieldProblem(f::kFrame, "is not hexadecimal digits");
    }
    out.Ax25.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  // Locator and position are optional and unchecked: an absent field becomes an empty string, and
  // one that was sent is kept decoded.
  out.Locator = value(f::kLocator).value_or("");
  out.Longitude = value(f::kLongitude).value_or("");
  out.Latitude = value(f::kLatitude).value_or("");
  return out;
}

}  // namespace kw::live

#include "submission_form.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "daily_recorder.h"
#include "hex_digits.h"

namespace kw::live {
namespace {

std::string Degrees(double value, char positive, char negative) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f%c", std::fabs(value), value < 0 ? negative : positive);
  return text;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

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

}  // namespace

std::filesystem::path DefaultSubmitQueue() { return DataFolder() / "submit-queue"; }

std::variant<std::string, Problem> ReadSubmitToken(const std::filesystem::path& file) {
  const std::string name = "token file " + file.string();
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    return Problem::System(name, Action::Read, errno);
  }
  if (!S_ISREG(info.st_mode)) {
    return Problem::Said(name, Action::Read, "not a regular file");
  }
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 || info.st_uid != ::geteuid()) {
    return Problem::Said(name, Action::None,
                         "may be read by others: make it your own and readable by you alone (chmod 600)");
  }
  std::ifstream in(file);
  std::string token;
  if (!in || !std::getline(in, token)) {
    return Problem::Said(name, Action::None, "holds no token");
  }
  while (!token.empty() && (token.back() == '\r' || token.back() == ' ' || token.back() == '\t')) {
    token.pop_back();
  }
  if (token.empty()) {
    return Problem::Said(name, Action::None, "holds no token");
  }
  for (const char c : token) {
    if (c <= ' ' || c > '~') {
      return Problem::Said(name, Action::None, "holds a token with a blank or a byte outside visible ASCII");
    }
  }
  return token;
}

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
      const auto byte = static_cast<std::uint8_t>(c);
      out.push_back('%');
      out.push_back(HighDigit(byte));
      out.push_back(LowDigit(byte));
    }
  }
  return out;
}

std::string SubmissionForm(const SubmitConfig& config, const std::string& isoTimestamp, const std::string& frameHex) {
  std::string form = "noradID=" + UrlEncode(config.NoradId) + "&source=" + UrlEncode(config.Callsign) +
                     "&timestamp=" + UrlEncode(isoTimestamp) + "&frame=" + UrlEncode(frameHex) +
                     "&locator=longLat&longitude=" + UrlEncode(Degrees(config.Longitude, 'E', 'W')) +
                     "&latitude=" + UrlEncode(Degrees(config.Latitude, 'N', 'S'));
  if (config.Azimuth) {
    form += "&azimuth=" + UrlEncode(Number(*config.Azimuth));
  }
  if (config.Elevation) {
    form += "&elevation=" + UrlEncode(Number(*config.Elevation));
  }
  return form;
}

}  // namespace kw::live

#include "tokens.h"

#include <nettle/sha2.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "archive_error.h"
#include "station_call.h"

namespace kw::server {
namespace {

constexpr std::string_view kScheme = "Token ";

std::array<std::uint8_t, 32> DigestOf(std::string_view token) {
  std::array<std::uint8_t, 32> digest{};
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, token.size(), reinterpret_cast<const std::uint8_t*>(token.data()));
  sha256_digest(&context, digest.size(), digest.data());
  return digest;
}

// Every byte looked at whatever the others hold.
bool SameDigest(const std::array<std::uint8_t, 32>& a, const std::array<std::uint8_t, 32>& b) {
  std::uint8_t difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = static_cast<std::uint8_t>(difference | (a[i] ^ b[i]));
  }
  return difference == 0;
}

bool VisibleAscii(std::string_view word) {
  for (const char c : word) {
    if (c <= ' ' || c > '~') {
      return false;
    }
  }
  return !word.empty();
}

}  // namespace

std::variant<StationTokens, Problem> StationTokens::Read(const std::filesystem::path& file) {
  const std::string name = "token file " + file.string();
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    return Problem::System(name, Action::Read, errno);
  }
  if (!S_ISREG(info.st_mode)) {
    return Problem::Said(name, Action::Read, "not a regular file");
  }
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return Problem::Said(name, Action::None, "may be read by others: make it readable by the server alone (chmod 600)");
  }
  std::ifstream in(file);
  if (!in) {
    return Problem::System(name, Action::Read, errno);
  }
  StationTokens tokens;
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    const auto at = [&](std::string reason) {
      return Problem::Said(file.string() + ":" + std::to_string(number) + ":", Action::None, std::move(reason));
    };
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') {
      continue;
    }
    const std::size_t callEnd = line.find_first_of(" \t", start);
    const std::size_t tokenStart = callEnd == std::string::npos ? callEnd : line.find_first_not_of(" \t", callEnd);
    if (tokenStart == std::string::npos) {
      return at("needs a call sign and a token");
    }
    std::size_t tokenEnd = line.find_first_of(" \t", tokenStart);
    if (tokenEnd != std::string::npos && line.find_first_not_of(" \t", tokenEnd) != std::string::npos) {
      return at("holds more than a call sign and a token");
    }
    const std::string_view token = std::string_view(line).substr(tokenStart, tokenEnd - tokenStart);
    if (!VisibleAscii(token)) {
      return at("holds a token with a byte outside visible ASCII");
    }
    std::string call;
    try {
      call = archive::NormalizeStation(line.substr(start, callEnd - start));
    } catch (const archive::ArchiveError& error) {
      return at(error.Cause().Reason);
    }
    const Digest digest = DigestOf(token);
    for (const Entry& entry : tokens.entries_) {
      if (entry.Call == call) {
        return at("names " + call + " a second time");
      }
      if (SameDigest(entry.TokenDigest, digest)) {
        return at("gives " + call + " the token of " + entry.Call + ": every station needs its own");
      }
    }
    tokens.entries_.push_back({std::move(call), digest});
  }
  if (in.bad()) {
    return Problem::System(name, Action::Read, errno);
  }
  if (tokens.entries_.empty()) {
    return Problem::Said(name, Action::None, "names no station");
  }
  return tokens;
}

TokenCheck StationTokens::Check(std::string_view station, std::string_view authorization) const {
  if (authorization.substr(0, kScheme.size()) != kScheme) {
    return TokenCheck::Missing;
  }
  const Digest presented = DigestOf(authorization.substr(kScheme.size()));
  // Every entry is compared, so the time does not tell which one matched.
  bool own = false;
  bool other = false;
  for (const Entry& entry : entries_) {
    const bool same = SameDigest(entry.TokenDigest, presented);
    const bool mine = entry.Call == station;
    own = own || (same && mine);
    other = other || (same && !mine);
  }
  if (own) {
    return TokenCheck::Allowed;
  }
  return other ? TokenCheck::OtherStation : TokenCheck::Missing;
}

}  // namespace kw::server

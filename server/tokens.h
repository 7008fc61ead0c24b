#pragma once
// Who may post to the inbox: the stations' tokens, read once from a file of
// lines "CALL TOKEN" ('#' starts a comment line; blank lines are passed
// over). Only a digest of each token is held, and a presented token is
// compared with every one of them in time that does not depend on where
// they differ, so that neither memory nor timing gives a token away.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "problem.h"

namespace kw::server {

enum class TokenCheck {
  Allowed,
  Missing,       // no "Authorization: Token ..." header, or an unknown token: 401
  OtherStation,  // the token of another station: 403
};

class StationTokens {
 public:
  // The file must not be readable by group or others; a malformed line
  // ("FILE:LINE: reason") or a station named twice is refused. The message
  // never holds a token.
  static std::variant<StationTokens, Problem> Read(const std::filesystem::path& file);

  std::size_t Stations() const { return entries_.size(); }

  // `station` as the archive keeps it (NormalizeStation); `authorization`
  // the request's header value, empty when there was none.
  TokenCheck Check(std::string_view station, std::string_view authorization) const;

 private:
  using Digest = std::array<std::uint8_t, 32>;
  struct Entry {
    std::string Call;
    Digest TokenDigest;
  };
  std::vector<Entry> entries_;
};

}  // namespace kw::server

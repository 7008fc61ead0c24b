/*
 * Turns a typed call sign into the archive's form: ASCII letters are upper-cased, bytes from 0x80
 * up are kept as they are, and the blanks around it are trimmed.
 */
#include "station_call.h"

#include <cctype>

#include "archive_error.h"

namespace kw::archive {

std::string NormalizeStation(std::string_view call) {
  std::string out;
  for (const char c : call) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      throw ArchiveError(Problem::Said({}, Action::None, "a station's call sign must not hold control characters"));
    }
    out.push_back(b < 0x80 ? static_cast<char>(std::toupper(b)) : c);
  }
  // Blanks around a call sign are typing, not part of it.
  const std::size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) {
    throw ArchiveError(Problem::Said({}, Action::None, "a station's call sign must not be empty"));
  }
  out.erase(0, first);
  // A non-blank byte was found above, so find_last_not_of never gives npos here: "  ab1 " becomes
  // "AB1".
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

}  // namespace kw::archive

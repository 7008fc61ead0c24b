#pragma once
// A receiving station's call sign as the archive keeps it.

#include <string>
#include <string_view>

namespace kw::archive {

// ASCII letters in upper case, blanks around it left out. Throws
// ArchiveError for an empty text or one with control characters.
std::string NormalizeStation(std::string_view call);

}  // namespace kw::archive

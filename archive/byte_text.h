#pragma once
// Reception times are the bytes of a station's time-stamp frame, one
// character per byte, and need not be ASCII. Databases store text as UTF-8
// (PostgreSQL refuses anything else), so the archive stores byte b as the
// character U+00b, and byte 0, which PostgreSQL refuses in any text, as
// U+FFFD. Reading back gives the same bytes.

#include <string>
#include <string_view>

namespace kw::archive {

std::string BytesToUtf8(std::string_view bytes);
// Characters outside the mapping (text written by something else) become '?'.
std::string Utf8ToBytes(std::string_view text);

}  // namespace kw::archive

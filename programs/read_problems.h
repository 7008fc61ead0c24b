#pragma once
// What reading a log passed over but is worth telling (ReadResult::Problems:
// lines of a frame export that hold no frame, where a file turns from one
// format into the other), as every command-line program tells it.

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace kw::cli {

// One line each on `err`, after `prefix` ("kittiwake-decode: "), then how
// many more lines that are not frame lines there were than the reader kept
// messages of (`badLines` counts them all). Never passed over in silence,
// even with --quiet, though the rest of the file is read.
void PrintReadProblems(std::ostream& err, std::string_view prefix, std::span<const std::string> problems,
                       std::uint64_t badLines);

}  // namespace kw::cli

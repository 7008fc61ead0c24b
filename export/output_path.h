#pragma once

#include <string>
#include <string_view>

namespace kw {

// The export's name beside the log: the extension of the log's file name
// (from its last ".", folder names never count) replaced by `extension`
// (".csv", ".tlm", ".hex"), or `extension` appended when the name has none.
// An export never replaces its own input: if the result would be the log
// itself, the extension is appended once more ("x.csv" gives "x.csv.csv").
std::string DeriveOutputPath(std::string_view logPath, std::string_view extension);

}  // namespace kw

#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kw {

// The export's name beside the log: the extension of the log's file name
// (from its last ".", folder names never count) replaced by `extension`
// (".csv", ".tlm", ".hex"), or `extension` appended when the name has none.
// An export never replaces its own input: if the result would be the log
// itself, the extension is appended once more ("x.csv" gives "x.csv.csv").
std::string DeriveOutputPath(std::string_view logPath, std::string_view extension);

// Whether two names lead to one file, "-" standing for standard output:
// an existing file by its device and inode (so "/dev/stdout", "/dev/fd/1"
// and a link all count), one that does not exist yet by where it would be.
bool SameFile(const std::string& a, const std::string& b);

// Whether `path` names one of `logs`, however either is spelled; the log it
// names, or empty.
std::string NamedLog(const std::string& path, std::span<const std::string> logs);

struct OutputChoice {
  std::string Path;
  std::string Avoided;  // the log the usual name would have replaced, or empty
};

// The export's name beside `logPath` when it is one of several logs read
// together: DeriveOutputPath's, with `extension` appended again for as long
// as the name would replace any of `logs` ("a.csv" read with "a.kss" gives
// "a.csv.csv" for the table).
OutputChoice ChooseOutputPath(std::string_view logPath, std::string_view extension, std::span<const std::string> logs);

}  // namespace kw

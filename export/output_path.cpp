/*
 * Names exports beside their logs and tells when two names lead to one file. ChooseOutputPath
 * starts from DeriveOutputPath's name and appends the extension again for as long as NamedLog,
 * through SameFile, finds a log it would replace. SameFile matches existing files by device and
 * inode, and other files by their normalised absolute paths.
 */
#include "output_path.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace kw {

std::string DeriveOutputPath(std::string_view logPath, std::string_view extension) {
  constexpr char kNative = std::filesystem::path::preferred_separator;
  // Where the native separator is '/', only '/' ends a folder name; otherwise a backslash does
  // too.
  const std::size_t lastSeparator = logPath.find_last_of(kNative == '/' ? "/" : "/\\");
  const std::size_t nameStart = lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
  const std::size_t dot = logPath.rfind('.');
  // A dot before the name's start belongs to a folder: "dir.v2/log" has nameStart 7 and its dot at
  // 3, so it gives "dir.v2/log.csv".
  const bool hasExtension = dot != std::string_view::npos && dot >= nameStart;

  std::string result(hasExtension ? logPath.substr(0, dot) : logPath);
  result.append(extension);
  if (result == logPath) {
    result.append(extension);
  }
  return result;
}

namespace {

constexpr std::string_view kStandardOutput = "/dev/stdout";

bool SameExistingFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  const std::string first = a == "-" ? std::string(kStandardOutput) : a;
  const std::string second = b == "-" ? std::string(kStandardOutput) : b;
  if (first == second) {
    return true;
  }
  if (SameExistingFile(first, second)) {
    return true;
  }
  // Files that do not exist yet: compare where they would be.
  std::error_code ec;
  // weakly_canonical resolves the part of each path that exists, so a name reached through a link
  // to its folder still matches.
  const std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(first, ec), ec);
  const std::filesystem::path q = std::filesystem::weakly_canonical(std::filesystem::absolute(second, ec), ec);
  return !ec && p == q;
}

std::string NamedLog(const std::string& path, std::span<const std::string> logs) {
  for (const std::string& log : logs) {
    if (SameFile(path, log)) {
      return log;
    }
  }
  return {};
}

OutputChoice ChooseOutputPath(std::string_view logPath, std::string_view extension, std::span<const std::string> logs) {
  OutputChoice choice{DeriveOutputPath(logPath, extension), {}};
  // Each round lengthens the name, and only as many names as there are logs
  // can be taken.
  for (std::string log = NamedLog(choice.Path, logs); !log.empty(); log = NamedLog(choice.Path, logs)) {
    // Only the first log in the way is recorded, the one the usual name would have replaced.
    if (choice.Avoided.empty()) {
      choice.Avoided = log;
    }
    choice.Path.append(extension);
  }
  return choice;
}

}  // namespace kw

// A write that a full disk cuts short leaves nothing of itself, however the
// descriptor was opened: appending, or at an offset (a shell's "> file").

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "write_all.h"

namespace kw {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// In a child process, whose file size limit is the full disk (EFBIG once
// SIGXFSZ is ignored): the first line is written, the second meets the
// limit part-way, the third is written once the limit is lifted. The exit
// status says which step went wrong.
int WriteAgainstALimit(const fs::path& file, int flags) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | flags, 0644);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit unlimited = limit;
    int status = 0;
    if (fd < 0 || WriteWhole(fd, std::string_view("first\n"))) {
      status = 1;
    }
    limit.rlim_cur = 10;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    if (status == 0 && WriteWhole(fd, std::string_view("second, longer\n")) != std::errc::file_too_large) {
      status = 2;
    }
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    if (status == 0 && WriteWhole(fd, std::string_view("third\n"))) {
      status = 3;
    }
    ::_exit(status);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WriteWhole, AWriteCutShortIsTakenBack) {
  const fs::path file = fs::temp_directory_path() / ("kw-write-whole-" + std::to_string(::getpid()));
  for (const int flags : {O_APPEND, 0}) {
    ASSERT_EQ(WriteAgainstALimit(file, flags), 0) << "flags " << flags;
    // No part of the second line, and no hole of zeros where it was.
    EXPECT_EQ(Slurp(file), "first\nthird\n") << "flags " << flags;
  }
  fs::remove(file);
}

}  // namespace
}  // namespace kw

#include "file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <filesystem>
#include <string_view>

namespace kw {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinks = 40;  // as many as the kernel follows before ELOOP

std::error_code SystemError(int error) { return {error != 0 ? error : EIO, std::generic_category()}; }

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

int ParseNumber(std::string_view digits) {
  int value = -1;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return ec == std::errc() && end == digits.data() + digits.size() ? value : -1;
}

// A path that names one of a process's open descriptors rather than a file.
// Renaming over it would replace the file behind the descriptor (and lose
// what ">>" was appending to), so it is written through the descriptor.
struct DescriptorName {
  bool Matches = false;
  bool OwnProcess = false;  // /proc/<other pid>/fd/N cannot be shared, only reopened
  int Descriptor = -1;
};

DescriptorName NamesDescriptor(const std::string& path) {
  std::error_code ec;
  const std::string normal = fs::absolute(path, ec).lexically_normal().string();
  if (ec) {
    return {};
  }
  if (normal == "/dev/stdin" || normal == "/dev/stdout" || normal == "/dev/stderr") {
    return {true, true, normal == "/dev/stdin" ? 0 : normal == "/dev/stdout" ? 1 : 2};
  }
  const std::string_view view(normal);
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
    if (view.substr(0, prefix.size()) == prefix && AllDigits(view.substr(prefix.size()))) {
      return {true, true, ParseNumber(view.substr(prefix.size()))};
    }
  }
  // /proc/<pid>/fd/<n>
  constexpr std::string_view kProc = "/proc/";
  if (view.substr(0, kProc.size()) == kProc) {
    const std::string_view rest = view.substr(kProc.size());
    const std::size_t slash = rest.find('/');
    if (slash != std::string_view::npos && AllDigits(rest.substr(0, slash)) && rest.substr(slash, 4) == "/fd/" &&
        AllDigits(rest.substr(slash + 4))) {
      const bool own = ParseNumber(rest.substr(0, slash)) == static_cast<int>(::getpid());
      return {true, own, ParseNumber(rest.substr(slash + 4))};
    }
  }
  return {};
}

// The descriptor a descriptor name stands for, opened anew for writing.
int OpenDescriptorName(const DescriptorName& named, const std::string& path) {
  return named.OwnProcess ? ::fcntl(named.Descriptor, F_DUPFD_CLOEXEC, 3)
                          : ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

AppendTarget OpenToAppend(const std::string& path) {
  AppendTarget out;
  // Only the name as given can be a descriptor's: the links that lead there
  // (/dev/stdout -> /proc/self/fd/1) are followed by the kernel, which then
  // reopens the file behind the descriptor instead of sharing it.
  std::string target = path;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    if (const DescriptorName named = NamesDescriptor(target); named.Matches) {
      out.Fd.Reset(OpenDescriptorName(named, target));
      if (!out.Fd.Valid()) {
        out.Error = SystemError(errno);
      }
      out.SharedDescriptor = named.OwnProcess;
      return out;
    }
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(target, ec))) {
      break;
    }
    const fs::path link = fs::read_symlink(target, ec);
    if (ec) {
      break;  // the open below says what is wrong
    }
    target = link.is_absolute() ? link.string() : (fs::path(target).parent_path() / link).string();
  }
  // O_APPEND: a second program writing the same file adds whole lines
  // between ours instead of overwriting them.
  out.Fd.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC, 0666));
  if (!out.Fd.Valid()) {
    out.Error = SystemError(errno);
  }
  return out;
}

FileReplacement FileReplacement::Open(const std::string& path) {
  FileReplacement out;
  // Follow symbolic links by hand: the file at the end of the chain is the
  // one replaced, and a dangling link's target is created rather than the
  // link turned into a file.
  std::string target = path;
  struct stat status {};
  bool exists = false;
  for (int hop = 0;; ++hop) {
    const DescriptorName named = NamesDescriptor(target);
    if (named.Matches) {
      const int fd = OpenDescriptorName(named, target);
      if (fd < 0) {
        out.error_ = SystemError(errno);
      }
      out.fd_.Reset(fd);
      return out;
    }
    if (::lstat(target.c_str(), &status) != 0) {
      if (errno != ENOENT) {
        out.error_ = SystemError(errno);
        return out;
      }
      break;
    }
    if (!S_ISLNK(status.st_mode)) {
      exists = true;
      break;
    }
    if (hop == kMaxLinks) {
      out.error_ = SystemError(ELOOP);
      return out;
    }
    std::error_code ec;
    const fs::path link = fs::read_symlink(target, ec);
    if (ec) {
      out.error_ = ec;
      return out;
    }
    target = link.is_absolute() ? link.string() : (fs::path(target).parent_path() / link).string();
  }

  if (exists && S_ISDIR(status.st_mode)) {
    out.error_ = SystemError(EISDIR);
    return out;
  }
  if (exists && !S_ISREG(status.st_mode)) {
    // A device or a FIFO is written as it is: a file renamed over it would
    // replace the device node itself.
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      out.error_ = SystemError(errno);
    }
    out.fd_.Reset(fd);
    return out;
  }

  const fs::path targetPath(target);
  const std::string folder = targetPath.has_parent_path() ? targetPath.parent_path().string() : std::string(".");
  const std::string name = targetPath.filename().string();
  const long nameLimit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t nameMax = nameLimit > 0 ? static_cast<std::size_t>(nameLimit) : NAME_MAX;
  RemoveStaleTemporaries(folder, name, nameMax);

  out.temporary_ = TemporaryFile(folder + "/" + TemporaryNameFor(name, static_cast<long>(::getpid()), nameMax));
  // Private until it is complete when it will replace a file someone may
  // have kept private; a new file gets the usual mode (umask applied).
  const int fd =
      ::open(out.temporary_.Path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? S_IRUSR | S_IWUSR : 0666);
  if (fd < 0) {
    out.error_ = SystemError(errno);
    out.temporary_.Keep();  // the name is not ours: never remove what another writer holds
    return out;
  }
  out.fd_.Reset(fd);
  out.target_ = target;
  if (exists) {
    out.keepOwner_ = true;
    out.mode_ = status.st_mode & 07777;
    out.owner_ = status.st_uid;
    out.group_ = status.st_gid;
  }
  return out;
}

std::error_code FileReplacement::Commit() {
  if (error_ || !fd_.Valid()) {
    fd_.Reset();
    temporary_ = TemporaryFile();
    return error_ ? error_ : SystemError(EBADF);
  }
  if (temporary_.Empty()) {
    if (const int closeError = fd_.Close(); closeError != 0) {
      error_ = SystemError(closeError);
    }
    return error_;
  }
  const int fd = fd_.Get();
  if (keepOwner_) {
    // The owner first: changing it clears set-id bits that chmod then restores.
    // Only a privileged writer may give a file away, so a refusal is no error.
    if (::fchown(fd, owner_, group_) != 0) {
      static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), group_));
    }
    if (::fchmod(fd, mode_) != 0) {
      error_ = SystemError(errno);
    }
  }
  // On the disk before the rename, so that after a power cut the name gives
  // either the old file or the whole new one.
  if (!error_ && ::fsync(fd) != 0 && errno != EINVAL) {
    error_ = SystemError(errno);
  }
  if (const int closeError = fd_.Close(); !error_ && closeError != 0) {
    error_ = SystemError(closeError);
  }
  if (!error_ && ::rename(temporary_.Path().c_str(), target_.c_str()) != 0) {
    error_ = SystemError(errno);
  }
  if (error_) {
    temporary_ = TemporaryFile();
    return error_;
  }
  temporary_.Keep();
  // The new name on the disk too. Without it a power cut may bring back
  // the old file, which is still whole; so a failure here is no error.
  const std::string folder = fs::path(target_).has_parent_path() ? fs::path(target_).parent_path().string() : ".";
  if (const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.Valid()) {
    static_cast<void>(::fsync(dir.Get()));
  }
  return error_;
}

}  // namespace kw

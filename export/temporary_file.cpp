#include "temporary_file.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace kw {
namespace {

// The handler may run at any instruction, so the table is fixed in size and
// each slot says by one atomic word whether its path may be removed.
enum SlotState : int { kFree = 0, kFilling = 1, kArmed = 2 };
constexpr int kSlotCount = 32;  // a few per export at most, and exports are few

struct Slot {
  std::atomic<int> State{kFree};
  char Path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

Slot gSlots[kSlotCount];

extern "C" void RemoveTemporariesAndRedeliver(int signal) {
  for (Slot& slot : gSlots) {
    if (slot.State.load(std::memory_order_acquire) == kArmed) {
      ::unlink(slot.Path);
    }
  }
  // End as the signal would have ended us, so that a shell or make sees
  // what happened; the signal is blocked until this handler returns.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

int Claim(const std::string& path) {
  if (path.size() >= PATH_MAX) {
    return -1;  // the kernel would refuse the name anyway
  }
  for (int i = 0; i < kSlotCount; ++i) {
    int expected = kFree;
    if (gSlots[i].State.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel)) {
      std::memcpy(gSlots[i].Path, path.c_str(), path.size() + 1);
      gSlots[i].State.store(kArmed, std::memory_order_release);
      return i;
    }
  }
  return -1;  // more at once than ever expected: still works, only not cleaned on a signal
}

bool ProcessGone(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH; }

}  // namespace

namespace {

// FNV-1a: small, and the same in every build, so that a later run of the
// program still recognises an earlier run's leftovers.
std::uint64_t NameHash(std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// The longest start of `text` of at most `room` bytes that does not end
// inside a UTF-8 sequence, so that a shortened name stays readable.
std::string_view Head(std::string_view text, std::size_t room) {
  if (text.size() <= room) {
    return text;
  }
  std::size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return text.substr(0, cut);
}

}  // namespace

std::string TemporaryNameFor(std::string_view targetName, long pid, std::size_t nameMax) {
  const std::string suffix = std::string(kTemporaryMarker) + std::to_string(pid);
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about
  // "." + std::string(...).
  std::string name = ".";
  if (1 + targetName.size() + suffix.size() <= nameMax) {
    name.append(targetName).append(suffix);
    return name;
  }
  // Too long to carry whole: a shortened start would be the same for
  // "LONG.csv" and "LONG.tlm", so a hash of the whole name keeps the
  // temporary files of different targets apart.
  char hash[24];
  std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(NameHash(targetName)));
  const std::size_t fixed = 1 + std::strlen(hash) + suffix.size();
  const std::size_t room = nameMax > fixed ? nameMax - fixed : 0;
  name.append(Head(targetName, room)).append(hash).append(suffix);
  return name;
}

void RemoveStaleTemporaries(const std::string& folder, std::string_view targetName, std::size_t nameMax) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) {
    return;
  }
  const long self = static_cast<long>(::getpid());
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name(entry->d_name);
    const std::size_t marker = name.rfind(kTemporaryMarker);
    if (name.empty() || name.front() != '.' || marker == std::string_view::npos) {
      continue;
    }
    const std::string_view digits = name.substr(marker + kTemporaryMarker.size());
    long pid = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0 ||
        TemporaryNameFor(targetName, pid, nameMax) != name) {
      continue;  // not ours, or another target's
    }
    const std::string path = folder + "/" + std::string(name);
    if (pid == self ? !IsLiveTemporary(path) : ProcessGone(pid)) {
      ::unlink(path.c_str());
    }
  }
}

void RemoveTemporariesOnFatalSignals() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
      continue;  // e.g. nohup's SIGHUP, or a parent that ignores SIGPIPE
    }
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndRedeliver;
    sigfillset(&action.sa_mask);  // one handler at a time
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
  }
}

bool IsLiveTemporary(const std::string& path) {
  for (const Slot& slot : gSlots) {
    if (slot.State.load(std::memory_order_acquire) == kArmed && path == slot.Path) {
      return true;
    }
  }
  return false;
}

TemporaryFile::TemporaryFile(std::string path) : path_(std::move(path)), slot_(Claim(path_)) {}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), slot_(std::exchange(other.slot_, -1)) {}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::exchange(other.path_, {});
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

TemporaryFile::~TemporaryFile() { Release(); }

void TemporaryFile::Keep() {
  if (slot_ >= 0) {
    gSlots[slot_].State.store(kFree, std::memory_order_release);
    slot_ = -1;
  }
  path_.clear();
}

void TemporaryFile::Release() {
  if (!path_.empty()) {
    ::unlink(path_.c_str());
  }
  Keep();
}

}  // namespace kw

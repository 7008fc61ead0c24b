#include "alarm_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "event_json.h"
#include "unique_fd.h"
#include "write_all.h"

extern char** environ;  // NOLINT: POSIX names it so

namespace kw::cli {
namespace {

// How often the reaper looks at the programs running.
constexpr std::chrono::milliseconds kReapEvery{100};
constexpr std::string_view kEnvironmentPrefix = "KITTIWAKE_EVENT";

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Where a name without '/' would run from: PATH, as the shell searches it,
// except that an empty entry (the current folder) is passed over, so that
// whatever lies in the folder the station happens to start in never runs.
std::string SearchPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    if (dir.empty()) {
      continue;
    }
    std::string candidate(dir);
    candidate += '/';
    candidate += name;
    if (IsExecutableFile(candidate)) {
      return candidate;
    }
  }
  return {};
}

// Our environment without any event of an earlier alarm, and this one's.
std::vector<std::string> EnvironmentFor(const limits::LimitEvent& event, const std::string& line) {
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::string_view(*entry).substr(0, kEnvironmentPrefix.size()) != kEnvironmentPrefix) {
      environment.emplace_back(*entry);
    }
  }
  std::string whole(kEnvironmentPrefix);
  whole += '=';
  whole += line;
  environment.push_back(std::move(whole));
  for (const auto& [key, value] : limits::EventFields(event)) {
    std::string entry(kEnvironmentPrefix);
    entry += '_';
    for (const char c : key) {
      entry += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    entry += '=';
    entry += value;
    environment.push_back(std::move(entry));
  }
  return environment;
}

std::string Ending(int status) {
  if (WIFEXITED(status)) {
    return "ended with exit status " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return "was ended by signal " + std::to_string(WTERMSIG(status));
  }
  return "ended";
}

// The spawn's attributes and file actions, released whatever happens.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawnattr_init(&attributes_);
    ::posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    ::posix_spawnattr_destroy(&attributes_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawnattr_t* Attributes() { return &attributes_; }
  posix_spawn_file_actions_t* Actions() { return &actions_; }

 private:
  posix_spawnattr_t attributes_{};
  posix_spawn_file_actions_t actions_{};
};

}  // namespace

std::variant<std::string, Problem> AlarmProgram::Find(const std::string& program) {
  if (program.find('/') == std::string::npos) {
    std::string path = SearchPath(program);
    if (path.empty()) {
      return Problem::Said(program, Action::None, "was not found along PATH");
    }
    return path;
  }
  if (!IsExecutableFile(program)) {
    return Problem::Said(program, Action::None, "is no program that may be run");
  }
  return program;
}

AlarmProgram::AlarmProgram(std::string path, std::string name, Say say)
    : path_(std::move(path)), name_(std::move(name)), say_(std::move(say)), reaper_([this] { Reap(); }) {}

AlarmProgram::~AlarmProgram() { Finish(); }

void AlarmProgram::Failed(const std::string& why) {
  ++failures_;
  if (failures_ == 1) {
    say_("--on-alarm " + name_ + " " + why + "; reception goes on (later failures are only counted)");
  }
}

void AlarmProgram::Start(const limits::LimitEvent& event, const std::string& line) {
  std::lock_guard lock(mutex_);
  if (finishing_) {
    return;
  }
  if (running_.size() >= static_cast<std::size_t>(kMaxRunning)) {
    if (++skipped_ == 1) {
      say_("--on-alarm " + name_ + " is running " + std::to_string(kMaxRunning) +
           " times already: further alarms are counted, not handed to it, until one ends");
    }
    return;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    Failed("could not be started: " + std::error_code(errno, std::generic_category()).message());
    return;
  }
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);
  // Whatever the program does with its input, the receiving thread never waits on it.
  ::fcntl(writeEnd.Get(), F_SETFL, O_NONBLOCK);

  SpawnSetup setup;
  // Its standard input is the event, its standard output our standard
  // error; nothing else of ours (the TNC's socket, the outputs) reaches it.
  ::posix_spawn_file_actions_adddup2(setup.Actions(), readEnd.Get(), STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(setup.Actions(), STDERR_FILENO, STDOUT_FILENO);
  ::posix_spawn_file_actions_addclosefrom_np(setup.Actions(), STDERR_FILENO + 1);
  // The signals the live session ignores would stay ignored through exec:
  // they are the program's own again. A Ctrl-C meant for the decoder does
  // not cut a message short: the program has a process group of its own.
  sigset_t ignoredHere;
  sigset_t none;
  sigemptyset(&ignoredHere);
  sigaddset(&ignoredHere, SIGPIPE);
  sigaddset(&ignoredHere, SIGXFSZ);
  sigemptyset(&none);
  ::posix_spawnattr_setsigdefault(setup.Attributes(), &ignoredHere);
  ::posix_spawnattr_setsigmask(setup.Attributes(), &none);
  ::posix_spawnattr_setpgroup(setup.Attributes(), 0);
  ::posix_spawnattr_setflags(setup.Attributes(),
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  const std::vector<std::string> environment = EnvironmentFor(event, line);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (const std::string& entry : environment) {
    envp.push_back(const_cast<char*>(entry.c_str()));  // NOLINT: exec's arrays are not const
  }
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(path_.c_str()), nullptr};  // NOLINT: as above

  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, path_.c_str(), setup.Actions(), setup.Attributes(), argv, envp.data());
  if (error != 0) {
    Failed("could not be started: " + std::error_code(error, std::generic_category()).message());
    return;
  }
  readEnd.Reset();
  running_.push_back({pid, std::chrono::steady_clock::now()});
  // One line is far below a pipe's capacity, so it goes in whole; a program
  // that ends without reading it gives EPIPE here, not the decoder a
  // SIGPIPE (the live session ignores it).
  std::string text = line;
  text += '\n';
  (void)WriteAll(writeEnd.Get(), text.data(), text.size());
  changed_.notify_all();
}

void AlarmProgram::Reap() {
  std::unique_lock lock(mutex_);
  while (!(finishing_ && running_.empty())) {
    changed_.wait_for(lock, kReapEvery);
    const auto now = std::chrono::steady_clock::now();
    for (auto it = running_.begin(); it != running_.end();) {
      int status = 0;
      const pid_t done = ::waitpid(it->Pid, &status, WNOHANG);
      if (done == it->Pid || (done < 0 && errno == ECHILD)) {
        if (it->Killed) {
          Failed("was still running after " + std::to_string(kTimeLimit.count()) + " s and was killed");
        } else if (done == it->Pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
          Failed(Ending(status));
        }
        it = running_.erase(it);
        continue;
      }
      if (!it->Killed && now - it->Started > kTimeLimit) {
        ::kill(-it->Pid, SIGKILL);  // its whole group: what it started too
        it->Killed = true;
      }
      ++it;
    }
  }
}

void AlarmProgram::Finish() {
  {
    std::lock_guard lock(mutex_);
    if (finished_) {
      return;
    }
    finishing_ = true;
    finished_ = true;
    changed_.notify_all();
  }
  if (reaper_.joinable()) {
    reaper_.join();
  }
  if (skipped_ > 0) {
    say_(std::to_string(skipped_) + (skipped_ == 1 ? " alarm was" : " alarms were") + " not handed to " + name_ +
         ", which was running " + std::to_string(kMaxRunning) + " times already");
  }
  if (failures_ > 1) {
    say_("--on-alarm " + name_ + " failed " + std::to_string(failures_) + " times in all");
  }
}

}  // namespace kw::cli

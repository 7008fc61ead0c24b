#pragma once
// The program a station starts for each alarm of a live session (to send a
// message, ring a bell): `--on-alarm PROGRAM`.
//
//  - PROGRAM is started directly, never through a shell: argv is PROGRAM
//    alone, so nothing in an event can change what runs. It is found once,
//    at the start (a name without '/' along PATH), so that a missing one is
//    said before reception begins.
//  - The event is on its standard input (the JSON line) and in its
//    environment: KITTIWAKE_EVENT (the line) and KITTIWAKE_EVENT_TIME,
//    _RECORD, _CHANNEL, _COLUMN, _EVENT, _STATE, _FROM, _VALUE, _PREVIOUS,
//    _BOUND, _SET (empty where the line has null). Its standard output goes
//    to our standard error, never into a table on standard output.
//  - Reception never waits for it: at most kMaxRunning run at once (further
//    alarms are counted and said, not queued), and one still running after
//    kTimeLimit is killed with its process group.
//  - Its failure (not started, an exit status other than 0, killed) is said
//    once, then counted; it never ends the session.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "limit_event.h"
#include "problem.h"

namespace kw::cli {

class AlarmProgram {
 public:
  static constexpr int kMaxRunning = 4;
  static constexpr std::chrono::seconds kTimeLimit{30};

  using Say = std::function<void(const std::string&)>;

  // Where the program named `program` is, or why it cannot be run.
  static std::variant<std::string, Problem> Find(const std::string& program);

  // `path` as Find() gave it, `name` as the user gave it; `say` tells the
  // user of trouble, from any thread.
  AlarmProgram(std::string path, std::string name, Say say);

  AlarmProgram(const AlarmProgram&) = delete;
  AlarmProgram& operator=(const AlarmProgram&) = delete;
  ~AlarmProgram();  // Finish()

  // Starts the program for `event` (`line` its JSON) without waiting for it.
  // Thread-safe.
  void Start(const limits::LimitEvent& event, const std::string& line);

  // At the session's end: waits for the programs still running (each up to
  // its time limit) and says what was counted.
  void Finish();

 private:
  struct Running {
    pid_t Pid;
    std::chrono::steady_clock::time_point Started;
    bool Killed = false;
  };
  void Reap();
  void Failed(const std::string& why);

  std::string path_;  // as found
  std::string name_;  // as given, for messages
  Say say_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Running> running_;
  std::uint64_t failures_ = 0;
  std::uint64_t skipped_ = 0;
  bool finishing_ = false;
  bool finished_ = false;
  std::thread reaper_;
};

}  // namespace kw::cli

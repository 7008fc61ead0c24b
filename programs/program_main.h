#pragma once
// The main() of every command-line program of ours, so that all of them
// start and end alike:
//
//  - descriptors 0, 1 and 2 open (on /dev/null where the caller closed
//    them), before anything else opens a file;
//  - temporary files of unfinished outputs removed on SIGINT, SIGTERM,
//    SIGHUP and SIGPIPE, and the program ended by that signal;
//  - "--help" (or "-h") and "--version" anywhere before "--" answered on
//    standard output with exit status 0;
//  - a usage error said as "NAME: MESSAGE" and "Try 'NAME --help'." on
//    standard error, exit status 2;
//  - anything the program did not expect said as "NAME: WHAT", exit
//    status 1, instead of an abort.

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "exit_status.h"
#include "usage_error.h"

namespace kw::cli {

struct ProgramText {
  std::string_view Name;   // "kittiwake-decode"
  std::string_view Usage;  // what --help prints
};

// What a program's own work comes to: how it ended, or a command line it
// could not run.
using Outcome = std::variant<ExitStatus, UsageError>;
using ProgramBody = std::function<Outcome(const std::vector<std::string>& args)>;

int RunMain(int argc, char** argv, const ProgramText& program, const ProgramBody& body);

}  // namespace kw::cli

#pragma once
// What every command-line program of ours ends with, as its manual pages
// say it: the shell, scripts and systemd read these.

namespace kw::cli {

enum class ExitStatus : int {
  Success = 0,
  Failure = 1,  // a log, an output, a source or the archive failed; the message said which
  Usage = 2,    // the command line cannot be run as given
};

}  // namespace kw::cli

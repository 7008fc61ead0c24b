/*
 * Parses the command line of kittiwake-decode into DecodeOptions and holds the --help text. Each
 * argument is read in turn: operands become logs, flags and options with values fill their fields,
 * and anything else is reported as unknown. Once all are read, the checks run in a fixed order:
 * the reader's own error, live reception's rules, the need for a log, the limit options'
 * dependencies, then the output rules. The first check that fails is returned as a UsageError;
 * otherwise the options are returned.
 */
#include "decode_options.h"

#include "option_reader.h"

namespace kw::cli {

const char* const kUsage =
    "Usage: kittiwake-decode [OPTION]... LOG...\n"
    "Decode the beacons of KITTIWAKE KISS logs. The logs are read in the order\n"
    "given as one set, records numbered from 1 across all of them.\n"
    "\n"
    "  --csv FILE       write the table of all records to FILE (- for standard output)\n"
    "  --tlm FILE       write the sheet of one record to FILE\n"
    "  --record N       the record the sheet shows (default 1)\n"
    "  --hex FILE       write the hex dump of the frames to FILE\n"
    "  --out-dir DIR    without --csv, --tlm and --hex: write all three into DIR\n"
    "                   instead of beside the last log\n"
    "  --limits FILE    check every beacon against the channel limits in FILE (TOML)\n"
    "  --events FILE    write the limit events to FILE, a JSON object per line\n"
    "                   (- for standard output); needs --limits\n"
    "  --decimal-comma  write numbers with a decimal comma\n"
    "  --quiet          print errors only\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Without --csv, --tlm, --hex and --events the table, the sheet of the record\n"
    "and the hex dump are written beside the last log, named after it (.csv,\n"
    ".tlm, .hex).\n"
    "A summary of every log goes to standard error. Outputs replace earlier\n"
    "files of their names only once complete, and only when a log could be\n"
    "read. When the logs hold no beacon, the sheet of the default outputs is\n"
    "left out (with a note).\n"
    "\n"
    "An event is a channel entering or leaving a yellow or red state or a rule\n"
    "firing (a counter reset, a reboot, a status change); limits change neither\n"
    "the other outputs nor the exit status.\n"
    "\n"
    "Exit status: 0 on success, 1 when a log or the limits file could not be read\n"
    "or an output could not be written, or the record named by --tlm or --record\n"
    "does not exist;\n"
    "2 for bad usage, including an output that would replace a log or two\n"
    "outputs in one file.\n";

namespace {

// What the limit options need of each other and of the mode; an empty text
// when all is well.
std::string CheckLimitOptions(const DecodeOptions& options) {
  const bool live = options.Live.Active();
  // The order sets which message a user sees: --on-alarm without live input and without --limits
  // is told about live reception first, since the check at 670 comes before the one at 673.
  if (options.EventsPath && !options.LimitsPath) {
    return "--events needs --limits FILE";
  }
  if (options.OnAlarm && !live) {
    return "--on-alarm works only with live reception (--kiss-tcp, --serial or -)";
  }
  if (options.OnAlarm && !options.LimitsPath) {
    return "--on-alarm needs --limits FILE";
  }
  if (options.AlarmOnLeave && !options.OnAlarm) {
    return "--on-alarm-leave needs --on-alarm PROGRAM";
  }
  // --limits with nowhere for its events would do nothing, so it is refused; without live
  // reception --on-alarm is not possible, so only --events is suggested.
  if (options.LimitsPath && !options.EventsPath && !options.OnAlarm) {
    return live ? "--limits needs --events FILE or --on-alarm PROGRAM" : "--limits needs --events FILE";
  }
  return {};
}

}  // namespace

std::variant<DecodeOptions, UsageError> ParseDecodeOptions(const std::vector<std::string>& args) {
  DecodeOptions options;
  OptionReader in(args);
  while (in.Next()) {
    if (in.IsOperand()) {
      options.Logs.push_back(in.Current());
    } else if (in.Flag("--quiet", "-q")) {
      options.Quiet = true;
    } else if (in.Flag("--on-alarm-leave")) {
      options.AlarmOnLeave = true;
    } else if (in.Flag("--decimal-comma")) {
      options.DecimalComma = true;
    } else if (in.Value("--csv", options.CsvPath) || in.Value("--tlm", options.TlmPath) ||
               in.Value("--hex", options.HexPath) || in.Value("--out-dir", options.OutDir) ||
               in.Value("--limits", options.LimitsPath) || in.Value("--events", options.EventsPath) ||
               in.Value("--on-alarm", options.OnAlarm) || TakeLiveOption(in, options.Live)) {
    } else if (in.Number("--record", options.Record, std::int64_t{1}, "a record number from 1 on")) {
      // Set only when --record parsed, so a default record of 1 stays distinguishable from one the
      // user asked for.
      options.RecordNamed = true;
    } else {
      in.Unknown();
    }
  }
  // Errors met while reading are returned only after the loop, and they take precedence over every
  // consistency check below.
  if (in.Error()) {
    return *in.Error();
  }
  if (const std::string live =
          CheckLiveOptions(options.Live, options.Logs, options.TlmPath.has_value(), options.OutDir.has_value());
      !live.empty()) {
    return UsageError{live};
  }
  // Live reception needs no log operand; batch decoding needs at least one.
  if (options.Logs.empty() && !options.Live.Active()) {
    return UsageError{"no log file given"};
  }
  if (const std::string limits = CheckLimitOptions(options); !limits.empty()) {
    return UsageError{limits};
  }
  // Counts the outputs named "-": for example, --csv - --events - gives 2 and is refused, since
  // both would share standard output.
  int toStdout = 0;
  for (const auto* path : {&options.CsvPath, &options.TlmPath, &options.HexPath, &options.EventsPath}) {
    toStdout += (*path && **path == "-") ? 1 : 0;
  }
  if (toStdout > 1) {
    return UsageError{"only one output can go to standard output"};
  }
  // --events is checked separately below, so each case gets a message naming exactly the options
  // that clash with --out-dir.
  if (options.OutDir && (options.CsvPath || options.TlmPath || options.HexPath)) {
    return UsageError{"--out-dir applies only without --csv, --tlm and --hex"};
  }
  if (options.OutDir && options.EventsPath) {
    return UsageError{"--out-dir applies only without --csv, --tlm, --hex and --events"};
  }
  return options;
}

}  // namespace kw::cli

#include "decode_options.h"

#include <charconv>
#include <string_view>

#include "option_value.h"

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
    "  --decimal-comma  write numbers with a decimal comma\n"
    "  --quiet          print errors only\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Without --csv, --tlm and --hex the table, the sheet of the record and the\n"
    "hex dump are written beside the last log, named after it (.csv, .tlm, .hex).\n"
    "A summary of every log goes to standard error. Outputs replace earlier\n"
    "files of their names only once complete, and only when a log could be\n"
    "read. When the logs hold no beacon, the sheet of the default outputs is\n"
    "left out (with a note).\n"
    "\n"
    "Exit status: 0 on success, 1 when a log could not be read or an output could\n"
    "not be written, or the record named by --tlm or --record does not exist;\n"
    "2 for bad usage, including an output that would replace a log or two\n"
    "outputs in one file.\n";

std::variant<DecodeOptions, UsageError> ParseDecodeOptions(const std::vector<std::string>& args) {
  DecodeOptions options;
  bool onlyLogs = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (onlyLogs || arg.empty() || arg[0] != '-' || arg == "-") {
      options.Logs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyLogs = true;
      continue;
    }
    std::string error;
    std::optional<std::string> record;
    if (arg == "--help" || arg == "-h") {
      options.Help = true;
    } else if (arg == "--version") {
      options.Version = true;
    } else if (arg == "--quiet" || arg == "-q") {
      options.Quiet = true;
    } else if (arg == "--decimal-comma") {
      options.DecimalComma = true;
    } else if (TakeValue(args, i, "--csv", options.CsvPath, error) ||
               TakeValue(args, i, "--tlm", options.TlmPath, error) ||
               TakeValue(args, i, "--hex", options.HexPath, error) ||
               TakeValue(args, i, "--out-dir", options.OutDir, error)) {
    } else if (TakeLiveOption(args, i, options.Live, error)) {
    } else if (TakeValue(args, i, "--record", record, error)) {
      options.RecordNamed = true;
      if (error.empty()) {
        const char* const end = record->data() + record->size();
        auto [ptr, ec] = std::from_chars(record->data(), end, options.Record);
        if (ec != std::errc() || ptr != end || options.Record < 1) {
          error = "--record needs a record number from 1 on, not '" + *record + "'";
        }
      }
    } else {
      error = "unknown option '" + arg + "'";
    }
    if (!error.empty()) {
      return UsageError{error};
    }
  }
  if (options.Help || options.Version) {
    return options;
  }
  if (const std::string live =
          CheckLiveOptions(options.Live, options.Logs, options.TlmPath.has_value(), options.OutDir.has_value());
      !live.empty()) {
    return UsageError{live};
  }
  if (options.Logs.empty() && !options.Live.Active()) {
    return UsageError{"no log file given"};
  }
  int toStdout = 0;
  for (const auto* path : {&options.CsvPath, &options.TlmPath, &options.HexPath}) {
    toStdout += (*path && **path == "-") ? 1 : 0;
  }
  if (toStdout > 1) {
    return UsageError{"only one output can go to standard output"};
  }
  if (options.OutDir && options.AnyOutputNamed()) {
    return UsageError{"--out-dir applies only without --csv, --tlm and --hex"};
  }
  return options;
}

}  // namespace kw::cli

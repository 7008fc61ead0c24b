/*
 * Turns the arguments of kittiwake-archive into ArchiveOptions or a UsageError. The first argument
 * picks the command. An OptionReader then takes flags, values and operands in any order. Values
 * are held as optional strings while reading, so the checks can tell a given value from an absent
 * one. Only afterwards are they converted (--wait into milliseconds, --from and --to into full
 * bounds) and refused for commands they do not belong to.
 */
#include "archive_options.h"

#include <charconv>
#include <string_view>

#include "archive.h"
#include "listen_address.h"
#include "option_reader.h"

namespace kw::archive {

using cli::OptionReader;

const char* const kArchiveUsage =
    "Usage: kittiwake-archive import [--db URL] --station CALL LOG...\n"
    "       kittiwake-archive export [--db URL] [--from TIME] [--to TIME]\n"
    "                                [--station CALL]... --csv FILE|- [--hex FILE|-]\n"
    "       kittiwake-archive stats [--db URL]\n"
    "       kittiwake-archive serve [--db URL] [--listen HOST:PORT] [--tokens FILE]\n"
    "                               [--web-root DIR]\n"
    "Keep every beacon of KITTIWAKE from every ground station in one database.\n"
    "\n"
    "Commands:\n"
    "  import   add the receptions of the logs (KISS logs, daily recordings) of one\n"
    "           station; a beacon is stored once however often it was received,\n"
    "           and a log imported again adds nothing\n"
    "  export   write the table of the beacons, one line per beacon in order of\n"
    "           first reception, in the format of kittiwake-decode --csv\n"
    "  stats    count beacons, receptions and stations\n"
    "  serve    serve the archive over HTTP: the stations' inbox for their frames\n"
    "           and logs, the beacons and channels for reading, and the page;\n"
    "           runs until interrupted (SIGINT or SIGTERM)\n"
    "\n"
    "Options:\n"
    "  --db URL          the archive: a file path or sqlite:PATH (default\n"
    "                    kittiwake-archive.sqlite), or postgresql://USER@HOST/DB\n"
    "                    (put the password in ~/.pgpass or PGPASSWORD, not here)\n"
    "  --station CALL    import: the station that received the logs;\n"
    "                    export: only beacons this station received (repeatable)\n"
    "  --from TIME       export: beacons first received at or after TIME\n"
    "  --to TIME         export: beacons first received at or before TIME\n"
    "                    (TIME is YYYY-MM-DD[ hh[:mm[:ss]]], in the stations' time)\n"
    "  --csv FILE        export: write the table to FILE (- for standard output)\n"
    "  --hex FILE        export: write the hex line of every frame to FILE: the\n"
    "                    beacons' and the other frames', each once, in the\n"
    "                    order of first reception (- for standard output)\n"
    "  --decimal-comma   export: write numbers with a decimal comma\n"
    "  --wait SECONDS    import: how long to wait while another import, or a\n"
    "                    reader of an archive not yet in write-ahead mode,\n"
    "                    holds the archive (default 10)\n"
    "  --listen HOST:PORT\n"
    "                    serve: the address to listen on (default\n"
    "                    127.0.0.1:8080; port 0 takes a free port). Put a TLS\n"
    "                    reverse proxy in front rather than listening beyond\n"
    "                    this machine\n"
    "  --tokens FILE     serve: lines 'CALL TOKEN'; a post must then carry its\n"
    "                    station's token ('Authorization: Token TOKEN'). The\n"
    "                    file must not be readable by group or others. Without\n"
    "                    it, every station may post\n"
    "  --web-root DIR    serve: the page's files (default: the installed page)\n"
    "  --quiet           print errors only\n"
    "  --help            show this help and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "Every import is one transaction: when a log cannot be read, nothing of the\n"
    "import is kept.\n"
    "\n"
    "Exit status: 0 on success, 1 when the archive, a log or an output failed,\n"
    "2 for bad usage.\n";

std::variant<ArchiveOptions, UsageError> ParseArchiveOptions(const std::vector<std::string>& args) {
  ArchiveOptions options;
  // The default is set first and replaced only when --db is given.
  options.Db = std::string(kDefaultArchive);
  if (args.empty()) {
    return UsageError{"a command is needed: import, export, stats or serve"};
  }
  const std::string& command = args.front();
  if (command == "import") {
    options.Verb = Command::Import;
  } else if (command == "export") {
    options.Verb = Command::Export;
  } else if (command == "stats") {
    options.Verb = Command::Stats;
  } else if (command == "serve") {
    options.Verb = Command::Serve;
  } else {
    return UsageError{"unknown command '" + command + "'"};
  }

  std::optional<std::string> db;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> wait;
  std::optional<std::string> listen;
  // The OptionReader sees only the arguments after the command word.
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  OptionReader in(rest);
  while (in.Next()) {
    // Declared inside the loop, so it holds a value only when this argument was --station.
    std::optional<std::string> station;
    if (in.IsOperand()) {
      options.Logs.push_back(in.Current());
    } else if (in.Flag("--decimal-comma")) {
      options.DecimalComma = true;
    } else if (in.Flag("--quiet", "-q")) {
      options.Quiet = true;
    } else if (in.Value("--db", db) || in.Value("--from", from) || in.Value("--to", to) || in.Value("--wait", wait) ||
               in.Value("--csv", options.CsvPath) || in.Value("--hex", options.HexPath) ||
               in.Value("--listen", listen) || in.Value("--tokens", options.TokensPath) ||
               in.Value("--web-root", options.WebRoot)) {
    } else if (in.Value("--station", station)) {
      // Import refuses a second --station. Other commands append each one to Stations, and Station
      // keeps the latest so the stats and serve checks below can refuse it.
      if (options.Verb == Command::Import && options.Station) {
        in.Fail("import takes one --station");
      } else if (station) {
        options.Station = station;
        options.Stations.push_back(*station);
      }
    } else {
      in.Unknown();
    }
  }
  // Fail and Unknown only record the error; the first recorded one is returned once the loop ends.
  if (in.Error()) {
    return *in.Error();
  }

  if (db) {
    options.Db = *db;
  }
  if (wait) {
    double seconds = -1;
    const auto [end, ec] = std::from_chars(wait->data(), wait->data() + wait->size(), seconds);
    // Fractions are allowed, from 0 to 86400 seconds. Text after the number, such as "10s", is
    // refused because the parse must reach the end of the string.
    if (ec != std::errc{} || end != wait->data() + wait->size() || seconds < 0 || seconds > 86400) {
      return UsageError{"--wait needs a number of seconds"};
    }
    // 2.5 seconds becomes 2500 ms; the conversion cuts off anything below a millisecond.
    options.LockWait = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
  }

  const bool serving = options.Verb == Command::Serve;
  if (!serving && (listen || options.TokensPath || options.WebRoot)) {
    return UsageError{"--listen, --tokens and --web-root belong to serve"};
  }
  if (listen) {
    // Serve dereferences ParseListenAddress on the stored text without checking, so the address
    // must be validated here.
    if (!server::ParseListenAddress(*listen)) {
      return UsageError{"--listen needs HOST:PORT, like 127.0.0.1:8080 or [::1]:8080"};
    }
    options.Listen = *listen;
  }
  const bool exporting = options.Verb == Command::Export;
  if (!exporting && (from || to || options.CsvPath || options.HexPath || options.DecimalComma)) {
    return UsageError{"--from, --to, --csv, --hex and --decimal-comma belong to export"};
  }
  if (from) {
    // The second argument chooses the lower (false) or upper (true) bound. An empty result means
    // the text was refused.
    options.From = TimeBound(*from, false);
    if (options.From.empty()) {
      return UsageError{TimeBoundRefusal("--from")};
    }
  }
  if (to) {
    options.To = TimeBound(*to, true);
    if (options.To.empty()) {
      return UsageError{TimeBoundRefusal("--to")};
    }
  }

  switch (options.Verb) {
    case Command::Import:
      if (!options.Station) {
        return UsageError{"import needs --station CALL"};
      }
      if (options.Logs.empty()) {
        return UsageError{"import needs at least one log"};
      }
      break;
    case Command::Export:
      if (!options.CsvPath && !options.HexPath) {
        return UsageError{"export needs --csv FILE or --hex FILE"};
      }
      // Comparing an optional to "-" is false when the option is absent, so this fires only when
      // both name standard output.
      if (options.CsvPath == "-" && options.HexPath == "-") {
        return UsageError{"only one of --csv and --hex can go to standard output"};
      }
      // Export shares the rule against operands. The --station check below fires only for stats,
      // because export accepts stations as filters.
      [[fallthrough]];
    case Command::Stats:
      if (!options.Logs.empty()) {
        return UsageError{"unexpected argument '" + options.Logs.front() + "'"};
      }
      if (options.Verb == Command::Stats && options.Station) {
        return UsageError{"stats takes no --station"};
      }
      break;
    case Command::Serve:
      if (!options.Logs.empty()) {
        return UsageError{"unexpected argument '" + options.Logs.front() + "'"};
      }
      if (options.Station) {
        return UsageError{"serve takes no --station: the stations name themselves in their posts"};
      }
      break;
  }
  return options;
}

}  // namespace kw::archive

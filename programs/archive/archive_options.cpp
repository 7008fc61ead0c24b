#include "archive_options.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "archive.h"
#include "channel_names.h"
#include "listen_address.h"
#include "option_reader.h"
#include "rx_time.h"

namespace kw::archive {

using cli::OptionReader;

const char* const kArchiveUsage =
    "Usage: kittiwake-archive import [--db URL] --station CALL LOG...\n"
    "       kittiwake-archive export [--db URL] [--from TIME] [--to TIME]\n"
    "                                [--station CALL]... --csv FILE|- [--hex FILE|-]\n"
    "       kittiwake-archive stats [--db URL]\n"
    "       kittiwake-archive passes [--db URL] [--gap MINUTES] [--station CALL]\n"
    "                                [--format text|markdown|json]\n"
    "       kittiwake-archive digest [--db URL] [--pass N | --latest] [--gap MINUTES]\n"
    "                                [--history N] [--limits FILE]\n"
    "                                [--format text|markdown|json]\n"
    "       kittiwake-archive limits [--db URL] [--set FILE | --clear]\n"
    "       kittiwake-archive alarms [--db URL] [--from TIME] [--to TIME] [--station CALL]...\n"
    "                                [--limits FILE] [--format text|markdown|json]\n"
    "       kittiwake-archive ack [--db URL] --channel NAME --at TIME [--by NAME]\n"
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
    "  passes   list the passes: runs of beacons with no gap longer than --gap\n"
    "           (default 10 minutes), of all stations merged or of one --station\n"
    "  digest   what a pass showed beside the pass before it: per channel the\n"
    "           lowest, highest and last value, the counters' changes (reboots,\n"
    "           resets) and the values unusual against the passes before it\n"
    "  limits   show the channel limits the archive keeps for everyone, keep\n"
    "           the limits of a file (--set), or keep none (--clear)\n"
    "  alarms   the alarms of the archive's beacons under its limits: when each\n"
    "           began and cleared, how bad it got, who acknowledged it\n"
    "  ack      acknowledge the alarm of a channel that began at a time\n"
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
    "  --gap MINUTES     passes, digest: the longest gap inside a pass (default 10)\n"
    "  --pass N          digest: the pass numbered N in the list of passes\n"
    "  --latest          digest: the latest pass (the default)\n"
    "  --history N       digest: how many passes before it set what is usual\n"
    "                    (default 10; at least 3 are needed to judge)\n"
    "  --limits FILE     digest, alarms: judge by the limits in FILE instead of\n"
    "                    those the archive keeps\n"
    "  --set FILE        limits: keep the limits of FILE in the archive\n"
    "  --clear           limits: keep no limits\n"
    "  --channel NAME    ack: the channel, by caption or column name\n"
    "  --at TIME         ack: when the alarm began, YYYY-MM-DD hh:mm:ss\n"
    "  --by NAME         ack: who acknowledges it (default: your login name)\n"
    "  --format NAME     passes, digest: text (default), markdown or json\n"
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
  options.Db = std::string(kDefaultArchive);
  if (args.empty()) {
    return UsageError{"a command is needed: import, export, stats, passes, digest, limits, alarms, ack or serve"};
  }
  const std::string& command = args.front();
  if (command == "import") {
    options.Verb = Command::Import;
  } else if (command == "export") {
    options.Verb = Command::Export;
  } else if (command == "stats") {
    options.Verb = Command::Stats;
  } else if (command == "passes") {
    options.Verb = Command::Passes;
  } else if (command == "digest") {
    options.Verb = Command::Digest;
  } else if (command == "limits") {
    options.Verb = Command::Limits;
  } else if (command == "alarms") {
    options.Verb = Command::Alarms;
  } else if (command == "ack") {
    options.Verb = Command::Ack;
  } else if (command == "serve") {
    options.Verb = Command::Serve;
  } else {
    return UsageError{"unknown command '" + command + "'"};
  }

  std::optional<std::string> db;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> wait;
  std::optional<std::string> format;
  std::int64_t gapMinutes = 10;
  bool gapGiven = false;
  bool latest = false;
  bool historyGiven = false;
  std::int64_t passNumber = 0;
  std::int64_t history = 10;
  std::optional<std::string> listen;
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  OptionReader in(rest);
  while (in.Next()) {
    std::optional<std::string> station;
    if (in.IsOperand()) {
      options.Logs.push_back(in.Current());
    } else if (in.Flag("--decimal-comma")) {
      options.DecimalComma = true;
    } else if (in.Flag("--quiet", "-q")) {
      options.Quiet = true;
    } else if (in.Flag("--latest")) {
      latest = true;
    } else if (in.Flag("--clear")) {
      options.ClearLimits = true;
    } else if (in.Value("--set", options.SetLimits) || in.Value("--channel", options.AckChannel) ||
               in.Value("--at", options.AckAt) || in.Value("--by", options.AckBy)) {
    } else if (in.Number("--gap", gapMinutes, std::int64_t{1}, "a number of minutes from 1 on")) {
      gapGiven = true;
    } else if (in.Number("--pass", passNumber, std::int64_t{1}, "a pass number from 1 on")) {
      options.PassNumber = passNumber;
    } else if (in.Number("--history", history, std::int64_t{1}, "a number of passes from 1 on")) {
      historyGiven = true;
    } else if (in.Value("--format", format) || in.Value("--limits", options.LimitsPath)) {
    } else if (in.Value("--db", db) || in.Value("--from", from) || in.Value("--to", to) || in.Value("--wait", wait) ||
               in.Value("--csv", options.CsvPath) || in.Value("--hex", options.HexPath) ||
               in.Value("--listen", listen) || in.Value("--tokens", options.TokensPath) ||
               in.Value("--web-root", options.WebRoot)) {
    } else if (in.Value("--station", station)) {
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
  if (in.Error()) {
    return *in.Error();
  }

  if (db) {
    options.Db = *db;
  }
  if (wait) {
    double seconds = -1;
    const auto [end, ec] = std::from_chars(wait->data(), wait->data() + wait->size(), seconds);
    if (ec != std::errc{} || end != wait->data() + wait->size() || seconds < 0 || seconds > 86400) {
      return UsageError{"--wait needs a number of seconds"};
    }
    options.LockWait = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
  }

  const bool passes = options.Verb == Command::Passes || options.Verb == Command::Digest;
  const bool alarms = options.Verb == Command::Alarms;
  if (!passes && gapGiven) {
    return UsageError{"--gap belongs to passes and digest"};
  }
  if (!passes && !alarms && format) {
    return UsageError{"--format belongs to passes, digest and alarms"};
  }
  if (options.Verb != Command::Digest && (latest || options.PassNumber || historyGiven)) {
    return UsageError{"--pass, --latest and --history belong to digest"};
  }
  if (options.Verb != Command::Digest && !alarms && options.LimitsPath) {
    return UsageError{"--limits belongs to digest and alarms"};
  }
  if (options.Verb != Command::Limits && (options.SetLimits || options.ClearLimits)) {
    return UsageError{"--set and --clear belong to limits"};
  }
  if (options.SetLimits && options.ClearLimits) {
    return UsageError{"limits takes --set FILE or --clear, not both"};
  }
  if (options.Verb != Command::Ack && (options.AckChannel || options.AckAt || options.AckBy)) {
    return UsageError{"--channel, --at and --by belong to ack"};
  }
  if (latest && options.PassNumber) {
    return UsageError{"digest takes --pass N or --latest, not both"};
  }
  if (format) {
    if (*format != "text" && *format != "markdown" && *format != "json") {
      return UsageError{"--format takes text, markdown or json"};
    }
    options.Format = *format;
  }
  options.PassGap = std::chrono::minutes(std::min<std::int64_t>(gapMinutes, 100'000));
  options.HistoryPasses = static_cast<int>(std::min<std::int64_t>(history, 10'000));

  const bool serving = options.Verb == Command::Serve;
  if (!serving && (listen || options.TokensPath || options.WebRoot)) {
    return UsageError{"--listen, --tokens and --web-root belong to serve"};
  }
  if (listen) {
    if (!server::ParseListenAddress(*listen)) {
      return UsageError{"--listen needs HOST:PORT, like 127.0.0.1:8080 or [::1]:8080"};
    }
    options.Listen = *listen;
  }
  const bool exporting = options.Verb == Command::Export;
  if (!exporting && (options.CsvPath || options.HexPath || options.DecimalComma)) {
    return UsageError{"--csv, --hex and --decimal-comma belong to export"};
  }
  if (!exporting && !alarms && (from || to)) {
    return UsageError{"--from and --to belong to export and alarms"};
  }
  if (from) {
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
    case Command::Passes:
    case Command::Digest:
      if (!options.Logs.empty()) {
        return UsageError{"unexpected argument '" + options.Logs.front() + "'"};
      }
      if (options.Verb == Command::Digest && options.Station) {
        return UsageError{"digest takes no --station: a pass is every station's"};
      }
      if (options.Stations.size() > 1) {
        return UsageError{"passes takes one --station"};
      }
      break;
    case Command::Limits:
    case Command::Alarms:
    case Command::Ack:
      if (!options.Logs.empty()) {
        return UsageError{"unexpected argument '" + options.Logs.front() + "'"};
      }
      if (options.Verb != Command::Alarms && options.Station) {
        return UsageError{"only alarms takes --station"};
      }
      if (options.Verb == Command::Ack && (!options.AckChannel || !options.AckAt)) {
        return UsageError{"ack needs --channel NAME and --at TIME"};
      }
      if (options.AckAt && !ParseRxTime(*options.AckAt)) {
        return UsageError{"--at needs the time the alarm began, like 2026-03-01 12:00:00"};
      }
      if (options.AckChannel && !ChannelNamed(*options.AckChannel)) {
        return UsageError{"--channel names no channel: '" + *options.AckChannel + "'"};
      }
      break;
    case Command::Export:
      if (!options.CsvPath && !options.HexPath) {
        return UsageError{"export needs --csv FILE or --hex FILE"};
      }
      if (options.CsvPath == "-" && options.HexPath == "-") {
        return UsageError{"only one of --csv and --hex can go to standard output"};
      }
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

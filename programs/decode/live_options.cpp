/*
 * Handles the live-reception side of the command line. TakeLiveOption takes one option at a time
 * and rejects a malformed value at once. CheckLiveOptions then judges the options together and
 * sets live.Stdin. ToLiveConfig turns the options into the receiver's configuration, and
 * LiveOutputConflict uses that configuration to refuse outputs that would overwrite one another,
 * the log read on standard input, the submission queue or a file of the daily recording.
 * LiveOutputConflict reads live.Stdin, so it gives the right answer only after CheckLiveOptions
 * has run.
 */
#include "live_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

#include "byte_source.h"
#include "daily_recorder.h"
#include "option_reader.h"
#include "output_path.h"
#include "output_set.h"
#include "problem.h"
#include "submission_form.h"

namespace kw::cli {

const char* const kLiveUsage =
    "\n"
    "Usage: kittiwake-decode --kiss-tcp HOST:PORT | --serial DEVICE[:BAUD] | - [OPTION]...\n"
    "Live reception (instead of LOG files):\n"
    "  --kiss-tcp HOST:PORT    decode what a TNC serves as KISS over TCP (port 8001\n"
    "                          when left out); reconnects when the connection is lost\n"
    "  --serial DEVICE[:BAUD]  decode KISS from a serial port (default 9600 baud)\n"
    "  -                       decode KISS from standard input as it arrives\n"
    "  --csv FILE|-            the table, a line written at once per beacon\n"
    "                          (standard output when no output is named); FILE\n"
    "                          is added to, its header written only when it is new\n"
    "  --hex FILE|-            the hex dump, a line per frame, added to FILE\n"
    "  --record-log DIR        record what arrives into DIR/kittiwake-YYYY-MM-DD.kss\n"
    "  --count N               stop after N beacons\n"
    "  --events FILE|-         with --limits: the limit events, a line written at\n"
    "                          once per event, added to FILE; the silence rule\n"
    "                          (no beacon for too long) works only here, live\n"
    "  --on-alarm PROGRAM      with --limits: start PROGRAM (directly, no shell, no\n"
    "                          arguments) for every alarm, a channel entering\n"
    "                          yellow or red or a rule firing; the event is its\n"
    "                          standard input (a JSON line) and in its environment\n"
    "                          (KITTIWAKE_EVENT, KITTIWAKE_EVENT_CHANNEL, ...).\n"
    "                          Reception never waits for it: at most 4 run at once,\n"
    "                          and one running after 30 s is killed\n"
    "  --on-alarm-leave        start it as well for a channel back to nominal\n"
    "  --submit URL            share every frame with a telemetry server (SiDS);\n"
    "                          needs --norad ID, --callsign CALL, --position LAT,LON\n"
    "  --submit-queue FILE     where unsent frames wait (default\n"
    "                          ~/.local/share/kittiwake/submit-queue)\n"
    "  --submit-token-file FILE  send the station's token from FILE (its first\n"
    "                          line; readable by you alone) with every frame\n"
    "Live reception ends at the end of standard input, after --count beacons, or\n"
    "on SIGINT or SIGTERM, and exits 0 once every file is closed; 1 when lines\n"
    "never reached an output that could not be written (reception goes on\n"
    "meanwhile); 2 for an output that is another output, a recording, the log\n"
    "read or the submission queue, or a file that holds something else.\n";

// Returns true when the current option is a live one and was consumed, even if its value was bad:
// in.Fail records that problem instead. Returns false so that the caller can try its own options.
bool TakeLiveOption(OptionReader& in, LiveOptions& live) {
  if (in.Value("--kiss-tcp", live.KissTcp)) {
    // The value is parsed only to check it here; the text is kept as written, and ToLiveConfig
    // parses it again.
    if (live.KissTcp && !ParseHostPort(*live.KissTcp)) {
      in.Fail(BadHostPort(*live.KissTcp));
    }
  } else if (in.Value("--serial", live.Serial)) {
    if (live.Serial && !ParseSerialPort(*live.Serial)) {
      in.Fail(BadSerialPort(*live.Serial));
    }
  } else if (in.Value("--position", live.Position)) {
    if (live.Position && !live::ParsePosition(*live.Position)) {
      in.Fail("--position needs LAT,LON in decimal degrees, not '" + *live.Position + "'");
    }
  } else if (in.Number("--count", live.Count, std::int64_t{1}, "a number of beacons from 1 on")) {
  } else if (in.Value("--norad", live.Norad)) {
    // `id` is thrown away; parsing into a std::uint32_t only proves the catalogue number is a
    // whole number that fits. The option keeps its original text.
    std::uint32_t id = 0;
    if (live.Norad && !ParseWhole(*live.Norad, id)) {
      in.Fail("--norad needs a catalogue number, not '" + *live.Norad + "'");
    }
  } else if (in.Value("--record-log", live.RecordLog) || in.Value("--submit-queue", live.SubmitQueue) ||
             in.Value("--submit-token-file", live.SubmitTokenFile) || in.Value("--submit", live.SubmitUrl) ||
             in.Value("--callsign", live.Callsign)) {
  } else {
    // Not a live option, so the reader's position is left for the caller's other options.
    return false;
  }
  return true;
}

// Returns an empty string when the options agree, otherwise the first message that applies.
std::string CheckLiveOptions(LiveOptions& live, const std::vector<std::string>& logs, bool tlmNamed, bool outDirNamed) {
  const bool stdinNamed = std::find(logs.begin(), logs.end(), "-") != logs.end();
  // Each kind of source counts once. For example, --kiss-tcp together with - makes 2 and is
  // refused below.
  const int sources = (live.KissTcp ? 1 : 0) + (live.Serial ? 1 : 0) + (stdinNamed ? 1 : 0);
  const bool liveOnly = live.RecordLog || live.Count || live.SubmitUrl || live.Norad || live.Callsign ||
                        live.Position || live.SubmitQueue || live.SubmitTokenFile;
  // With no live source, this is a run over log files: that is fine unless a live-only option was
  // given.
  if (sources == 0) {
    return liveOnly ? "--record-log, --count and --submit need a live source (--kiss-tcp, --serial or -)" : "";
  }
  // When standard input is the source, the logs must be exactly {"-"}. For example, {"-", "a.kss"}
  // has size 2 and is refused. Any other source needs no logs at all.
  if (sources > 1 || (stdinNamed ? logs.size() != 1 : !logs.empty())) {
    return "a live source (--kiss-tcp, --serial or -) is read alone, without log files";
  }
  if (tlmNamed || outDirNamed) {
    return "--tlm and --out-dir are for log files, not live reception";
  }
  if (live.SubmitUrl && (!live.Norad || !live.Callsign || !live.Position)) {
    return "--submit needs --norad, --callsign and --position";
  }
  // The submission details have no use without --submit, so they are refused rather than silently
  // ignored.
  if (!live.SubmitUrl && (live.Norad || live.Callsign || live.Position || live.SubmitQueue || live.SubmitTokenFile)) {
    return "--norad, --callsign, --position, --submit-queue and --submit-token-file go with --submit";
  }
  // Set only once every check above has passed; LiveOutputConflict relies on it.
  live.Stdin = stdinNamed;
  // What the options cannot say by themselves (an empty callsign, an
  // address no frame could be sent to) is checked as the window checks it.
  return Describe(live::Check(ToLiveConfig(live)));
}

namespace {

namespace fs = std::filesystem;

// "-" is standard output, as SameFile takes it; the others as named.
std::string Spelled(const std::string& path) { return path == "-" ? std::string("/dev/stdout") : path; }

// Whether `path` names a file of the daily recording in `folder`, however
// either is spelled (a link, /dev/stdout redirected there).
bool IsRecordingFile(const std::string& path, const fs::path& folder) {
  // Both calls share `ec`, so a failure in either step makes the path count as not a recording
  // file.
  std::error_code ec;
  const fs::path where = fs::weakly_canonical(fs::absolute(Spelled(path), ec), ec);
  // The file name is judged by the recorder's own naming rule, and the folder is compared with
  // SameFile so that links and different spellings match.
  return !ec && live::DailyRecorder::IsFileName(where.filename().string()) &&
         SameFile(where.parent_path().string(), folder.string());
}

// Standard input redirected from a file (a log being read), not a terminal
// or a pipe, which an output could share without harm.
bool StandardInputIsAFile() {
  struct stat status {};
  // If fstat fails, standard input is treated as not a file.
  return ::fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

// Checks in three steps: the outputs against each other, then each output against the files
// already taken, then standard input against the recording. The first conflict found is returned;
// std::nullopt means there is none.
std::optional<Problem> LiveOutputConflict(const LiveOptions& live, const std::optional<std::string>& csv,
                                          const std::optional<std::string>& hex,
                                          const std::optional<std::string>& events) {
  // Between the outputs, the export's own rule.
  OutputSet outputs;
  if (csv) {
    outputs.Add(OutputRole::Table, *csv);
  }
  if (hex) {
    outputs.Add(OutputRole::Dump, *hex);
  }
  if (events) {
    outputs.Add(OutputRole::Events, *events);
  }
  if (std::optional<Problem> conflict = outputs.Conflict()) {
    return conflict;
  }

  struct Taken {
    std::string Path;
    std::string What;
  };
  std::vector<Taken> taken;
  // Only a regular file is protected; a terminal or pipe on standard input adds no entry.
  const bool stdinIsAFile = live.Stdin && StandardInputIsAFile();
  if (stdinIsAFile) {
    taken.push_back({"/dev/stdin", "is the log being read on standard input"});
  }
  const live::LiveConfig config = ToLiveConfig(live);
  if (config.Submission) {
    // An empty QueueFile means the default queue, so that default is the path compared.
    const fs::path queue =
        config.Submission->QueueFile.empty() ? live::DefaultSubmitQueue() : config.Submission->QueueFile;
    taken.push_back({queue.string(), "is the submission queue"});
  }
  // Outputs are checked in the order csv, hex, events, and for each the taken files come before
  // the recording; the first clash found is the one reported.
  for (const std::optional<std::string>* output : {&csv, &hex, &events}) {
    if (!*output) {
      continue;
    }
    const std::string& path = **output;
    for (const Taken& file : taken) {
      if (SameFile(path, file.Path)) {
        return Problem::Said(path, Action::None, file.What);
      }
    }
    if (config.RecordFolder && IsRecordingFile(path, *config.RecordFolder)) {
      return Problem::Said(path, Action::None, "is a file of the recording in " + config.RecordFolder->string());
    }
  }
  // The recording would grow under the reader's feet, read back its own
  // frames, and never reach the end.
  if (stdinIsAFile && config.RecordFolder && IsRecordingFile("/dev/stdin", *config.RecordFolder)) {
    return Problem::Said("standard input", Action::None,
                         "is a file of the recording in " + config.RecordFolder->string() + " itself");
  }
  return std::nullopt;
}

// Never fails. A host or serial port that does not parse gives an empty host or device and a port
// or baud of 0, leaving those cases for live::Check to judge.
live::LiveConfig ToLiveConfig(const LiveOptions& live) {
  live::LiveConfig config;
  if (live.KissTcp) {
    const auto address = ParseHostPort(*live.KissTcp);
    config.Source.From = live::SourceConfig::Kind::Tcp;
    config.Source.Host = address ? address->Host : std::string();
    config.Source.Port = address ? address->Port : 0;
  } else if (live.Serial) {
    const auto port = ParseSerialPort(*live.Serial);
    config.Source.From = live::SourceConfig::Kind::Serial;
    config.Source.Device = port ? port->Device : std::string();
    config.Source.Baud = port ? port->Baud : 0;
  } else {
    // Neither TCP nor serial means standard input, whatever live.Stdin says.
    config.Source.From = live::SourceConfig::Kind::StandardInput;
  }
  if (live.RecordLog) {
    config.RecordFolder = std::filesystem::path(*live.RecordLog);
  }
  if (live.SubmitUrl) {
    live::SubmitConfig submit;
    submit.Url = *live.SubmitUrl;
    // Missing submission details become empty strings and a NaN position rather than being left
    // out, so the configuration always has every field.
    submit.NoradId = live.Norad.value_or("");
    submit.Callsign = live.Callsign.value_or("");
    const auto position = live.Position ? live::ParsePosition(*live.Position) : std::nullopt;
    submit.Latitude = position ? position->first : std::numeric_limits<double>::quiet_NaN();
    submit.Longitude = position ? position->second : std::numeric_limits<double>::quiet_NaN();
    // Left empty when not given; LiveOutputConflict substitutes live::DefaultSubmitQueue() for an
    // empty queue path.
    if (live.SubmitQueue) {
      submit.QueueFile = *live.SubmitQueue;
    }
    if (live.SubmitTokenFile) {
      submit.TokenFile = *live.SubmitTokenFile;
    }
    config.Submission = std::move(submit);
  }
  return config;
}

}  // namespace kw::cli

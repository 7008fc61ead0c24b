// kittiwake-sim: writes a simulated ground-station KISS log.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "beacon_simulator.h"
#include "option_reader.h"
#include "other_formats.h"
#include "problem.h"
#include "program_main.h"
#include "reception_time.h"

namespace {

// What --help prints; the checks in ParseSimOptions must keep to what it promises, such as --size
// needing kiss.
constexpr std::string_view kUsage =
    "Usage: kittiwake-sim [--seed N] [--beacons N | --size BYTES]\n"
    "                     [--start \"YYYY-MM-DD hh:mm:ss\"] [--format NAME] [--anomalies]\n"
    "                     [--out FILE]\n"
    "\n"
    "Writes a KISS log of simulated KITTIWAKE beacons as one ground station\n"
    "would record them: passes of 8 to 12 minutes, a beacon about every 10 s,\n"
    "each beacon preceded by a time-stamp frame with its reception time.\n"
    "\n"
    "  --seed N        model seed (default 1); the same seed gives the same log\n"
    "  --beacons N     number of beacons to write (default 100)\n"
    "  --size BYTES    instead, write whole beacons until the log holds at least\n"
    "                  BYTES bytes; a K, M or G suffix multiplies by 1024,\n"
    "                  1024^2 or 1024^3\n"
    "  --start TIME    reception time of the first beacon\n"
    "                  (default \"2024-03-01 00:00:00\")\n"
    "  --format NAME   kiss (default); as other stations' software writes them:\n"
    "                  kiss-binary-stamps (binary time stamps), db-export\n"
    "                  (TIME|HEX lines), db-export-v2 (TIME|HEX|STATION|N),\n"
    "                  forwarder (TIME.mmm|STATION|HEX); --size needs kiss\n"
    "  --anomalies     trouble for the limit checker: the battery sags into red\n"
    "                  during the second pass and the satellite reboots before\n"
    "                  the third, crossing the example samples/limits.toml\n"
    "  --out FILE      write to FILE instead of standard output\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "Exit status: 0 done, 1 the log could not be written, 2 bad usage.\n";

// Accepts a whole number with an optional K, k, M or G suffix. For example, "100M" is 100 times
// 1048576, which is 104857600. Lowercase m and g are no suffix, so "5m" fails to parse.
std::optional<std::uint64_t> ParseSize(std::string_view text) {
  std::uint64_t scale = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K':
      case 'k':
        scale = 1ULL << 10;
        break;
      case 'M':
        scale = 1ULL << 20;
        break;
      case 'G':
        scale = 1ULL << 30;
        break;
      default:
        break;
    }
  }
  // Only a recognised suffix is stripped, so "12X" reaches ParseWhole whole and fails.
  if (scale != 1) {
    text.remove_suffix(1);
  }
  std::uint64_t value = 0;
  // Dividing before multiplying catches overflow: with G, any value above (2^64-1)/2^30 is refused
  // instead of wrapping.
  if (!kw::cli::ParseWhole(text, value) || value > std::numeric_limits<std::uint64_t>::max() / scale) {
    return std::nullopt;
  }
  return value * scale;
}

// Holds the file written to, its name for messages, and the errno of the first failed write; the
// sink fills it and the error report reads it.
struct Output {
  std::FILE* File = nullptr;
  std::string Name;
  int Error = 0;  // errno of the first failed write
};

// Beacons and Size are both optional so that giving both can be detected; with neither, 100
// beacons are written.
struct SimCommand {
  kw::sim::SimOptions Options;
  std::optional<std::uint64_t> Beacons;
  std::optional<std::uint64_t> Size;
  std::optional<std::string> OutPath;
  kw::sim::OutputFormat Format = kw::sim::OutputFormat::Kiss;
};

// Reads the command line; the simulator's options, or the mistake.
std::variant<SimCommand, kw::cli::UsageError> ParseSimOptions(const std::vector<std::string>& args) {
  SimCommand command;
  std::optional<std::string> size;
  std::optional<std::string> start;
  std::optional<std::string> format;
  kw::cli::OptionReader in(args);
  // Every operand is a mistake; output goes through --out.
  while (in.Next()) {
    if (in.IsOperand()) {
      in.Fail("unexpected argument '" + in.Current() + "'");
    } else if (in.Number("--seed", command.Options.Seed, std::uint64_t{0}, "a whole number from 0 to 2^64-1") ||
               in.Number("--beacons", command.Beacons, std::uint64_t{0}, "a whole number")) {
    } else if (in.Value("--size", size)) {
      // Value has already recorded a missing value, so this message is added only for text that
      // ParseSize refuses.
      command.Size = size ? ParseSize(*size) : std::nullopt;
      if (size && !command.Size) {
        in.Fail("--size needs a byte count such as 1000000 or 100M, not '" + *size + "'");
      }
    } else if (in.Value("--start", start)) {
      // As with --size, an absent value is already reported; an unreadable time keeps the default
      // start and records a mistake.
      const auto time = start ? kw::sim::ParseRxTime(*start) : std::nullopt;
      if (time) {
        command.Options.Start = *time;
      } else if (start) {
        in.Fail("--start needs a date and time \"YYYY-MM-DD hh:mm:ss\" from 1970 to 9999, not '" + *start + "'");
      }
    } else if (in.Value("--format", format)) {
      const auto named = format ? kw::sim::OutputFormatNamed(*format) : std::nullopt;
      if (named) {
        command.Format = *named;
      } else if (format) {
        in.Fail("--format needs kiss, kiss-binary-stamps, db-export, db-export-v2 or forwarder, not '" + *format + "'");
      }
    } else if (in.Flag("--anomalies")) {
      command.Options.Anomalies = true;
    } else if (in.Value("--out", command.OutPath)) {
    } else {
      in.Unknown();
    }
  }
  if (in.Error()) {
    return *in.Error();
  }
  // These checks run only after the whole line is read, so the order of the options does not
  // matter.
  if (command.Beacons && command.Size) {
    return kw::cli::UsageError{"--beacons and --size cannot be used together"};
  }
  if (command.Size && command.Format != kw::sim::OutputFormat::Kiss) {
    return kw::cli::UsageError{"--size works with --format kiss only"};
  }
  return command;
}

// Opens the output, streams the simulator's bytes through a sink, then closes or flushes. Write
// failures and the calendar stop become exit status 1 with a message.
kw::cli::ExitStatus Simulate(const SimCommand& command) {
  using kw::cli::ExitStatus;
  Output out;
  out.Name = command.OutPath ? *command.OutPath : std::string("standard output");
  if (command.OutPath) {
    out.File = std::fopen(command.OutPath->c_str(), "wb");
    if (out.File == nullptr) {
      std::cerr << "kittiwake-sim: " << kw::Describe(kw::Problem::System(out.Name, kw::Action::Write, errno)) << '\n';
      return ExitStatus::Failure;
    }
  } else {
    // Standard output is borrowed and only flushed; only a file named with --out is closed.
    out.File = stdout;
  }

  // Returning false tells the simulator to stop; errno is read right after the failed fwrite,
  // before anything else can change it.
  const kw::sim::ByteSink sink = [&out](std::span<const std::uint8_t> bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.File) != bytes.size()) {
      out.Error = errno;
      return false;
    }
    return true;
  };

  kw::sim::WriteResult result;
  try {
    kw::sim::BeaconSimulator simulator(command.Options);
    // With --size, KISS is written until the byte count is reached; otherwise the chosen format
    // gets the asked-for number of beacons, or 100.
    result = command.Size ? simulator.WriteAtLeast(*command.Size, sink)
                          : kw::sim::WriteBeaconsAs(simulator, command.Options.Identity, command.Format,
                                                    command.Beacons.value_or(100), sink);
  } catch (...) {
    // The opened file is closed before the exception goes on to RunMain.
    if (command.OutPath) {
      std::fclose(out.File);
    }
    throw;  // the options were checked, so this is a fault of the program itself: main() says it
  }

  // Errors the stream still holds in its buffer surface only here.
  const bool flushed = command.OutPath ? std::fclose(out.File) == 0 : std::fflush(out.File) == 0;
  // A write error the sink already recorded is kept over the close or flush error, since it came
  // first.
  if (!flushed && out.Error == 0) {
    out.Error = errno;
  }
  if (result.Stop == kw::sim::WriteResult::Stop::SinkFailed || !flushed) {
    // When neither the sink nor the close left an errno, EIO is reported.
    std::cerr << "kittiwake-sim: "
              << kw::Describe(kw::Problem::System(out.Name, kw::Action::Write, out.Error != 0 ? out.Error : EIO))
              << '\n';
    return ExitStatus::Failure;
  }
  // This check comes after the write failure, so a log that could not be written is said first;
  // beacons already written remain in the output.
  if (result.Stop == kw::sim::WriteResult::Stop::EndOfCalendar) {
    std::cerr << "kittiwake-sim: stopped after " << result.Beacons
              << " beacons: later reception times would need a five-digit year\n";
    return ExitStatus::Failure;
  }
  return ExitStatus::Success;
}

}  // namespace

// A usage error goes back to RunMain, which says it with exit status 2; otherwise Simulate's
// status is returned.
int main(int argc, char** argv) {
  return kw::cli::RunMain(argc, argv, {"kittiwake-sim", kUsage},
                          [](const std::vector<std::string>& args) -> kw::cli::Outcome {
                            auto parsed = ParseSimOptions(args);
                            if (auto* usage = std::get_if<kw::cli::UsageError>(&parsed)) {
                              return std::move(*usage);
                            }
                            return Simulate(std::get<SimCommand>(parsed));
                          });
}

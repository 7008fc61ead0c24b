// kittiwake-sim: writes a simulated ground-station KISS log.

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "beacon_simulator.h"
#include "other_formats.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: kittiwake-sim [--seed N] [--beacons N | --size BYTES]\n"
    "                     [--start \"YYYY-MM-DD hh:mm:ss\"] [--format NAME] [--out FILE]\n"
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
    "  --out FILE      write to FILE instead of standard output\n"
    "  --help          show this text\n"
    "\n"
    "Exit status: 0 done, 1 the log could not be written, 2 bad usage.\n";

constexpr int kExitWriteFailed = 1;
constexpr int kExitUsage = 2;

int UsageError(const std::string& message) {
  std::fprintf(stderr, "kittiwake-sim: %s (see --help)\n", message.c_str());
  return kExitUsage;
}

std::optional<std::uint64_t> ParseCount(std::string_view text) {
  std::uint64_t value = 0;
  const char* const last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, value);
  if (text.empty() || error != std::errc() || end != last) {
    return std::nullopt;
  }
  return value;
}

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
  if (scale != 1) {
    text.remove_suffix(1);
  }
  const auto value = ParseCount(text);
  if (!value || *value > std::numeric_limits<std::uint64_t>::max() / scale) {
    return std::nullopt;
  }
  return *value * scale;
}

struct Output {
  std::FILE* File = nullptr;
  std::string Name;
  int Error = 0;  // errno of the first failed write
};

}  // namespace

int main(int argc, char** argv) {
  kw::sim::SimOptions options;
  std::optional<std::uint64_t> beacons;
  std::optional<std::uint64_t> size;
  std::optional<std::string> outPath;
  std::optional<kw::sim::OutputFormat> format = kw::sim::OutputFormat::Kiss;

  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return 0;
    }
    // Both "--name value" and "--name=value".
    std::optional<std::string_view> inlineValue;
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    if (!arg.starts_with("-")) {
      return UsageError("unexpected argument '" + std::string(argv[i]) + "'");
    }
    if (arg != "--seed" && arg != "--beacons" && arg != "--size" && arg != "--start" && arg != "--out" &&
        arg != "--format") {
      return UsageError("unknown option '" + std::string(argv[i]) + "'");
    }
    std::string_view value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return UsageError("option " + std::string(arg) + " needs a value");
    }

    if (arg == "--seed") {
      const auto seed = ParseCount(value);
      if (!seed) {
        return UsageError("--seed needs a whole number from 0 to 2^64-1, not '" + std::string(value) + "'");
      }
      options.Seed = *seed;
    } else if (arg == "--beacons") {
      beacons = ParseCount(value);
      if (!beacons) {
        return UsageError("--beacons needs a whole number, not '" + std::string(value) + "'");
      }
    } else if (arg == "--size") {
      size = ParseSize(value);
      if (!size) {
        return UsageError("--size needs a byte count such as 1000000 or 100M, not '" + std::string(value) + "'");
      }
    } else if (arg == "--start") {
      const auto start = kw::sim::ParseRxTime(value);
      if (!start) {
        return UsageError("--start needs a date and time \"YYYY-MM-DD hh:mm:ss\" from 1970 to 9999, not '" +
                          std::string(value) + "'");
      }
      options.Start = *start;
    } else if (arg == "--format") {
      format = kw::sim::OutputFormatNamed(value);
      if (!format) {
        return UsageError("--format needs kiss, kiss-binary-stamps, db-export, db-export-v2 or forwarder, not '" +
                          std::string(value) + "'");
      }
    } else {
      if (value.empty()) {
        return UsageError("--out needs a file name");
      }
      outPath = std::string(value);
    }
  }
  if (beacons && size) {
    return UsageError("--beacons and --size cannot be used together");
  }
  if (size && format != kw::sim::OutputFormat::Kiss) {
    return UsageError("--size works with --format kiss only");
  }

  Output out;
  if (outPath) {
    out.Name = "'" + *outPath + "'";
    out.File = std::fopen(outPath->c_str(), "wb");
    if (out.File == nullptr) {
      std::fprintf(stderr, "kittiwake-sim: cannot write %s: %s\n", out.Name.c_str(), std::strerror(errno));
      return kExitWriteFailed;
    }
  } else {
    out.Name = "standard output";
    out.File = stdout;
  }

  const kw::sim::ByteSink sink = [&out](std::span<const std::uint8_t> bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.File) != bytes.size()) {
      out.Error = errno;
      return false;
    }
    return true;
  };

  kw::sim::WriteResult result;
  try {
    kw::sim::BeaconSimulator simulator(options);
    result = size ? simulator.WriteAtLeast(*size, sink)
                  : kw::sim::WriteBeaconsAs(simulator, options.Identity, *format, beacons.value_or(100), sink);
  } catch (const std::exception& e) {
    // Options are checked above, so this is a fault of the program itself.
    std::fprintf(stderr, "kittiwake-sim: %s\n", e.what());
    if (outPath) {
      std::fclose(out.File);
    }
    return kExitWriteFailed;
  }

  // Errors the stream still holds in its buffer surface only here.
  const bool flushed = outPath ? std::fclose(out.File) == 0 : std::fflush(out.File) == 0;
  if (!flushed && out.Error == 0) {
    out.Error = errno;
  }
  if (result.Stop == kw::sim::WriteResult::Stop::SinkFailed || !flushed) {
    std::fprintf(stderr, "kittiwake-sim: cannot write %s: %s\n", out.Name.c_str(),
                 std::strerror(out.Error != 0 ? out.Error : EIO));
    return kExitWriteFailed;
  }
  if (result.Stop == kw::sim::WriteResult::Stop::EndOfCalendar) {
    std::fprintf(stderr,
                 "kittiwake-sim: stopped after %llu beacons: later reception times would need a five-digit year\n",
                 static_cast<unsigned long long>(result.Beacons));
    return kExitWriteFailed;
  }
  return 0;
}

/*
 * Runs the three commands of kittiwake-archive against an archive location parsed from the
 * options. Results go to `out`, and messages, each prefixed with the tool's name, go to `err`.
 * Every command opens the archive itself and turns an ArchiveError into an exit status rather than
 * letting it escape. Export checks its output paths and opens its outputs, then streams beacons
 * (and, with a hex dump, other frames) through the writers. It then commits the outputs and prints
 * a one-line summary.
 */
#include "archive_command.h"

#include <filesystem>
#include <iomanip>
#include <ostream>
#include <vector>

#include "archive.h"
#include "archive_hex.h"
#include "beacon_decoder.h"
#include "csv_writer.h"
#include "export_result.h"
#include "hex_writer.h"
#include "text_output.h"

namespace kw::archive {
namespace {

namespace fs = std::filesystem;

// A path that does not exist yet, or any filesystem error, makes this false, so only an existing
// file that is the archive's own file is refused.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

// All logs go through one import session and a single Commit(); the summary lines are held until
// that commit succeeds, so an error in any log prints only the error.
ExitStatus Import(const ArchiveOptions& options, const ArchiveLocation& location, std::ostream& out,
                  std::ostream& err) {
  try {
    auto archive = Archive::Open(location, Archive::Access::Import, options.lockWait);
    auto session = archive->BeginImport(*options.station);
    std::vector<std::string> lines;
    for (const std::string& log : options.logs) {
      lines.push_back(session->ImportLog(log).Line());
    }
    session->Commit();
    if (!options.quiet) {
      for (const std::string& line : lines) {
        out << line << '\n';
      }
    }
    return ExitStatus::Success;
  } catch (const ArchiveError& error) {
    err << "kittiwake-archive: " << error.what() << '\n';
    // The extra note is written only for the Unreadable and General kinds.
    if (error.Kind() == ErrorKind::Unreadable || error.Kind() == ErrorKind::General) {
      err << "kittiwake-archive: nothing was imported\n";
    }
    return ExitStatus::Failure;
  }
}

ExitStatus Export(const ArchiveOptions& options, const ArchiveLocation& location, std::ostream& out,
                  std::ostream& err) {
  // Checked before the archive is opened: "-" names standard output, and only a SQLite location
  // has a file to compare against.
  for (const auto& path : {options.csvPath, options.hexPath}) {
    if (path && *path != "-" && location.kind == ArchiveLocation::Kind::Sqlite && SameFile(*path, location.target)) {
      err << "kittiwake-archive: " << *path << " is the archive itself\n";
      return ExitStatus::Usage;
    }
  }
  try {
    auto archive = Archive::Open(location, Archive::Access::Read, options.lockWait);

    // Outputs are opened before the query, so that one that cannot be
    // written is reported before the work.
    std::optional<TextOutput> csv;
    std::optional<TextOutput> hex;
    if (options.csvPath) {
      csv.emplace(*options.csvPath == "-" ? TextOutput::ToStdout() : TextOutput::ToFile(*options.csvPath));
    }
    if (options.hexPath) {
      hex.emplace(*options.hexPath == "-" ? TextOutput::ToStdout() : TextOutput::ToFile(*options.hexPath));
    }
    // If either output failed to open, the export stops before any query runs; an absent output
    // appears as nullptr so that one loop checks both.
    for (auto* output : {csv ? &*csv : nullptr, hex ? &*hex : nullptr}) {
      if (output != nullptr && output->Failed()) {
        err << "kittiwake-archive: " << ExportMessage(output->Result()) << '\n';
        return ExitStatus::Failure;
      }
    }

    std::optional<CsvWriter> table;
    if (csv) {
      // The separator character is ',' when decimalComma is set and '.' otherwise.
      table.emplace(*csv, options.decimalComma ? ',' : '.');
      table->WriteHeader(TableCaptions());
    }
    std::optional<HexDumpWriter> dump;
    if (hex) {
      dump.emplace(*hex);
    }

    BeaconQuery query{options.from, options.to, options.stations};
    FrameBuffer frame;
    ChannelValues values{};
    // Does nothing when only a hex dump is asked for; the frame buffer and channel values are
    // reused for every row.
    const auto writeRow = [&](std::string_view rxTime, std::span<const std::uint8_t> bytes) {
      if (table) {
        // Cells beyond 205 stay zero: the decoder reads the beacon's last
        // channel with a high byte of 0.
        std::copy(bytes.begin(), bytes.end(), frame.MutableData());
        DecodeChannels(frame, values);
        table->WriteRecord(rxTime, values);
      }
    };
    std::uint64_t count = 0;
    std::uint64_t others = 0;
    if (dump) {
      // The other frames take their places among the beacons.
      const HexDumpCounts counts = WriteHexDump(*archive, query, *dump, writeRow);
      count = counts.beacons;
      others = counts.otherFrames;
      if (counts.cut > 0) {
        err << "kittiwake-archive: " << CutFramesNote(counts.cut) << '\n';
      }
    } else {
      // Without a dump only beacons are read; each is passed to CheckBeacon before it is counted
      // and written.
      archive->ForEachBeacon(query, [&](const ArchivedBeacon& beacon) {
        CheckBeacon(*archive, beacon.frame);
        ++count;
        writeRow(beacon.rxTime, beacon.frame);
      });
    }

    // Each output is committed even when the other fails, so status reflects both; written keeps
    // file paths in commit order, the CSV first, then the dump.
    ExitStatus status = ExitStatus::Success;
    std::vector<std::string> written;
    for (auto* output : {csv ? &*csv : nullptr, hex ? &*hex : nullptr}) {
      if (output == nullptr) {
        continue;
      }
      const ExportResult result = output->Commit();
      if (!result.Ok()) {
        err << "kittiwake-archive: " << ExportMessage(result) << '\n';
        status = ExitStatus::Failure;
      } else if (result.Kind != OutputKind::StandardOutput) {
        written.push_back(result.Path);
      }
    }
    if (!options.quiet && status == ExitStatus::Success) {
      // When either output is standard output, the summary goes to err so that it does not mix
      // with the exported data.
      std::ostream& report = options.csvPath == "-" || options.hexPath == "-" ? err : out;
      // "3 beacons exported to a.csv and a.hex, 1 other frame to a.hex"
      const auto otherFrames = [&] {
        return std::to_string(others) + (others == 1 ? " other frame" : " other frames");
      };
      report << count << (count == 1 ? " beacon" : " beacons");
      // With only a dump, the other frames join the first clause: "3 beacons and 1 other frame
      // exported to a.hex".
      if (dump && !table) {
        report << " and " << otherFrames();
      }
      report << " exported";
      for (const std::string& path : written) {
        // The first path follows " to " and any second one follows " and ".
        report << (path == written.front() ? " to " : " and ") << path;
      }
      if (dump && table) {
        // The dump is committed last.
        report << ", " << otherFrames() << " to "
               << (options.hexPath == "-" ? std::string("standard output") : written.back());
      }
      report << '\n';
    }
    return status;
  } catch (const ArchiveError& error) {
    err << "kittiwake-archive: " << error.what() << '\n';
    return ExitStatus::Failure;
  }
}

// Receptions of beacons are the total receptions less those of other frames; an empty first or
// last reception prints as "-".
ExitStatus Stats(const ArchiveOptions& options, const ArchiveLocation& location, std::ostream& out, std::ostream& err) {
  try {
    auto archive = Archive::Open(location, Archive::Access::Read, options.lockWait);
    const ArchiveStats stats = archive->Stats();
    out << "archive:          " << archive->Name() << '\n'
        << "beacons:          " << stats.beacons << '\n'
        << "receptions:       " << stats.receptions - stats.otherFrames << " of beacons, " << stats.otherFrames
        << " of other frames\n"
        << "stations:         " << stats.stations << '\n'
        << "first reception:  " << (stats.firstReception.empty() ? "-" : stats.firstReception) << '\n'
        << "last reception:   " << (stats.lastReception.empty() ? "-" : stats.lastReception) << '\n';
    if (!stats.perStation.empty()) {
      // The call column is at least as wide as the word "station" (7) and widens to the longest
      // call, so the header and rows line up.
      std::size_t width = 7;
      for (const StationStats& station : stats.perStation) {
        width = std::max(width, station.call.size());
      }
      out << '\n'
          << std::left << std::setw(static_cast<int>(width)) << "station" << std::right
          << "  receptions     beacons  only this station\n";
      for (const StationStats& station : stats.perStation) {
        out << std::left << std::setw(static_cast<int>(width)) << station.call << std::right << std::setw(12)
            << station.receptions << std::setw(12) << station.beacons << std::setw(19) << station.onlyHere << '\n';
      }
    }
    return ExitStatus::Success;
  } catch (const ArchiveError& error) {
    err << "kittiwake-archive: " << error.what() << '\n';
    return ExitStatus::Failure;
  }
}

}  // namespace

// A location that cannot be parsed is a usage error, reported before any command touches the
// archive; the final return is reached only for a command value outside the three cases.
ExitStatus RunArchive(const ArchiveOptions& options, std::ostream& out, std::ostream& err) {
  ArchiveLocation location;
  try {
    location = ParseArchiveLocation(options.db);
  } catch (const ArchiveError& error) {
    err << "kittiwake-archive: " << error.what() << '\n';
    return ExitStatus::Usage;
  }
  switch (options.command) {
    case Command::Import:
      return Import(options, location, out, err);
    case Command::Export:
      return Export(options, location, out, err);
    case Command::Stats:
      return Stats(options, location, out, err);
  }
  return ExitStatus::Usage;
}

}  // namespace kw::archive

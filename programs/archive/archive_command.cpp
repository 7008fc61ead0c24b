/*
 * Carries out the kittiwake-archive commands. RunArchive parses the archive location once and
 * passes it to import, export, stats or the server. Each command opens the archive with the access
 * it needs and turns an ArchiveError into a message on err and a failure status. Export gathers
 * its table and dump into an OutputSet and refuses conflicting paths. It opens the outputs before
 * querying, writes the rows in the same pass as the dump when there is one, and commits each
 * output before reporting where the data went.
 */
#include "archive_command.h"

#include <filesystem>
#include <iomanip>
#include <ostream>
#include <vector>

#include "archive.h"
#include "archive_hex.h"
#include "archive_table.h"
#include "csv_writer.h"
#include "export_result.h"
#include "hex_writer.h"
#include "output_set.h"
#include "problem.h"
#include "read_problems.h"
#include "serve_command.h"

namespace kw::archive {
namespace {

namespace fs = std::filesystem;

// All logs share one import session, committed after the last log. The summary lines are held back
// until then, so they appear only when the commit succeeded. Read problems are printed for each
// log as it is read.
ExitStatus Import(const ArchiveOptions& options, const ArchiveLocation& location, std::ostream& out,
                  std::ostream& err) {
  try {
    auto archive = Archive::Open(location, Archive::Access::Import, options.LockWait);
    auto session = archive->BeginImport(*options.Station);
    std::vector<std::string> lines;
    for (const std::string& log : options.Logs) {
      const LogImportSummary summary = session->ImportLog(log);
      cli::PrintReadProblems(err, "kittiwake-archive: ", summary.Problems, summary.BadLines);
      lines.push_back(summary.Line());
    }
    session->Commit();
    if (!options.Quiet) {
      for (const std::string& line : lines) {
        out << line << '\n';
      }
    }
    return ExitStatus::Success;
  } catch (const ArchiveError& error) {
    err << "kittiwake-archive: " << Describe(error.Cause()) << '\n';
    // Not after a lost connection: the server may have committed.
    if (error.Kind() != ErrorKind::Connection && error.Kind() != ErrorKind::NotArchive) {
      err << "kittiwake-archive: nothing was imported\n";
    }
    return ExitStatus::Failure;
  }
}

ExitStatus Export(const ArchiveOptions& options, const ArchiveLocation& location, std::ostream& out,
                  std::ostream& err) {
  std::vector<ExportInput> inputs;
  // Only a SQLite archive is a file path, so only it is listed as an input beside the outputs.
  if (location.Kind == ArchiveLocation::Database::Sqlite) {
    inputs.push_back({location.Target, InputKind::Archive});
  }
  OutputSet outputs(std::move(inputs));
  if (options.CsvPath) {
    outputs.Add(OutputRole::Table, *options.CsvPath);
  }
  if (options.HexPath) {
    outputs.Add(OutputRole::Dump, *options.HexPath);
  }
  if (const auto conflict = outputs.Conflict()) {
    err << "kittiwake-archive: " << Describe(*conflict) << '\n';
    return ExitStatus::Usage;
  }
  try {
    auto archive = Archive::Open(location, Archive::Access::Read, options.LockWait);

    // Outputs are opened before the query, so that one that cannot be
    // written is reported before the work.
    if (const auto failed = outputs.Open()) {
      err << "kittiwake-archive: " << ExportMessage(*failed) << '\n';
      return ExitStatus::Failure;
    }
    std::optional<CsvWriter> table;
    if (outputs.Has(OutputRole::Table)) {
      // The decimal separator is passed to the writer, and the header row is written before any
      // row.
      table.emplace(outputs.Out(OutputRole::Table), options.DecimalComma ? ',' : '.');
      table->WriteHeader(TableCaptions());
    }
    std::optional<HexDumpWriter> dump;
    if (outputs.Has(OutputRole::Dump)) {
      dump.emplace(outputs.Out(OutputRole::Dump));
    }

    BeaconQuery query{options.From, options.To, options.Stations};
    std::optional<TableRows> rows;
    if (table) {
      rows.emplace(*table);
    }
    std::uint64_t count = 0;
    std::uint64_t others = 0;
    // With a dump, WriteHexDump walks the query once and gives each beacon's reception time and
    // bytes to the callback, which fills the table in the same pass. Without a dump the table must
    // exist, because ParseArchiveOptions requires --csv or --hex for export.
    if (dump) {
      // The other frames take their places among the beacons.
      const HexDumpCounts counts =
          WriteHexDump(*archive, query, *dump, [&](std::string_view rxTime, std::span<const std::uint8_t> bytes) {
            if (rows) {
              rows->Write(rxTime, bytes);
            }
          });
      count = counts.Beacons;
      others = counts.OtherFrames;
      // Cut frames are only noted; they do not change the exit status.
      if (counts.Cut > 0) {
        err << "kittiwake-archive: " << CutFramesNote(counts.Cut) << '\n';
      }
    } else {
      count = WriteTableRows(*archive, query, *table);
    }

    ExitStatus status = ExitStatus::Success;
    std::vector<std::string> written;
    // Table is committed before Dump, so a dump written to a file is the last entry of `written`.
    // Standard output is never added to `written`.
    for (const OutputRole role : {OutputRole::Table, OutputRole::Dump}) {
      if (!outputs.Has(role)) {
        continue;
      }
      const ExportResult result = outputs.Commit(role);
      if (!result.Ok()) {
        err << "kittiwake-archive: " << ExportMessage(result) << '\n';
        status = ExitStatus::Failure;
      } else if (result.Kind != OutputKind::StandardOutput) {
        written.push_back(result.Path);
      }
    }
    if (!options.Quiet && status == ExitStatus::Success) {
      // When the table or dump goes to standard output, the report goes to err so it does not mix
      // with the data.
      std::ostream& report = outputs.DataOnStandardOutput() ? err : out;
      // "3 beacons exported to a.csv and a.hex, 1 other frame to a.hex"
      const auto otherFrames = [&] {
        return std::to_string(others) + (others == 1 ? " other frame" : " other frames");
      };
      report << count << (count == 1 ? " beacon" : " beacons");
      // With only a dump, the other frames join the main clause: "5 beacons and 2 other frames
      // exported to a.hex".
      if (dump && !table) {
        report << " and " << otherFrames();
      }
      report << " exported";
      for (const std::string& path : written) {
        // The first path follows " to " and every later one follows " and ": ["a.csv", "a.hex"]
        // gives " to a.csv and a.hex".
        report << (path == written.front() ? " to " : " and ") << path;
      }
      if (dump && table) {
        // The dump is committed last.
        report << ", " << otherFrames() << " to "
               << (options.HexPath == "-" ? std::string("standard output") : written.back());
      }
      report << '\n';
    }
    return status;
  } catch (const ArchiveError& error) {
    err << "kittiwake-archive: " << Describe(error.Cause()) << '\n';
    return ExitStatus::Failure;
  }
}

// Prints the archive's totals, then a table with one line for each station. The receptions line
// splits the total by subtracting the other frames' receptions from all receptions.
ExitStatus Stats(const ArchiveOptions& options, const ArchiveLocation& location, std::ostream& out, std::ostream& err) {
  try {
    auto archive = Archive::Open(location, Archive::Access::Read, options.LockWait);
    const ArchiveStats stats = archive->Stats();
    out << "archive:          " << archive->Name() << '\n'
        << "beacons:          " << stats.Beacons << '\n'
        << "receptions:       " << stats.Receptions - stats.OtherFrames << " of beacons, " << stats.OtherFrames
        << " of other frames\n"
        << "stations:         " << stats.Stations << '\n'
        << "first reception:  " << (stats.FirstReception.empty() ? "-" : stats.FirstReception) << '\n'
        << "last reception:   " << (stats.LastReception.empty() ? "-" : stats.LastReception) << '\n';
    if (!stats.PerStation.empty()) {
      // The first column is as wide as the longest call, but never narrower than "station" (7). A
      // call "DL0ABC-10" (9) makes it 9.
      std::size_t width = 7;
      for (const StationStats& station : stats.PerStation) {
        width = std::max(width, station.Call.size());
      }
      out << '\n'
          << std::left << std::setw(static_cast<int>(width)) << "station" << std::right
          << "  receptions     beacons  only this station\n";
      for (const StationStats& station : stats.PerStation) {
        out << std::left << std::setw(static_cast<int>(width)) << station.Call << std::right << std::setw(12)
            << station.Receptions << std::setw(12) << station.Beacons << std::setw(19) << station.OnlyHere << '\n';
      }
    }
    return ExitStatus::Success;
  } catch (const ArchiveError& error) {
    err << "kittiwake-archive: " << Describe(error.Cause()) << '\n';
    return ExitStatus::Failure;
  }
}

}  // namespace

ExitStatus RunArchive(const ArchiveOptions& options, std::ostream& out, std::ostream& err) {
  ArchiveLocation location;
  // A location that cannot be parsed is bad usage (exit status 2), not an archive failure.
  try {
    location = ParseArchiveLocation(options.Db);
  } catch (const ArchiveError& error) {
    err << "kittiwake-archive: " << Describe(error.Cause()) << '\n';
    return ExitStatus::Usage;
  }
  switch (options.Verb) {
    case Command::Import:
      return Import(options, location, out, err);
    case Command::Export:
      return Export(options, location, out, err);
    case Command::Stats:
      return Stats(options, location, out, err);
    case Command::Serve:
      return Serve(options, location, err);
  }
  // Reached only for a Verb outside the four enumerators.
  return ExitStatus::Usage;
}

}  // namespace kw::archive

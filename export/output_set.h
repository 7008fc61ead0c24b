#pragma once
// The outputs of one export, planned, checked, opened, committed and worded
// together, so that kittiwake-decode, kittiwake-archive and the window name,
// refuse and report their outputs by one set of rules:
//
//  - an output without a name of its own is named beside a file the export
//    is made from: "pass.kss" gives "pass.csv", "pass.tlm", "pass.hex"
//    (DeriveOutputPath);
//  - no output replaces a file it is made from (a log, the archive),
//    however the two paths are spelled: a command line refuses it, the
//    window, which cannot ask, takes the name with its extension once more
//    and says which file it avoided;
//  - no two outputs share a file, which would leave only the one committed
//    last; the null device takes any number of them;
//  - every output is opened before the work, so that one that cannot even
//    be created is said before hours of decoding, and none replaces an
//    earlier file until it is committed whole (file_replacement.h).
//
//   OutputSet outputs({{"pass.kss", InputKind::Log}});
//   outputs.AddBeside(OutputRole::Table, "pass.kss");
//   if (auto conflict = outputs.Conflict()) ...         // exit status 2
//   if (auto failed = outputs.Open()) ...               // exit status 1
//   CsvWriter table(outputs.Out(OutputRole::Table), '.');
//   ...
//   ExportMessage(outputs.Commit(OutputRole::Table));   // "pass.csv has been written"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export_result.h"
#include "output_path.h"
#include "problem.h"
#include "text_output.h"

namespace kw {

enum class OutputRole : std::uint8_t {
  Table,   // the CSV table of the records (.csv)
  Sheet,   // the TLM sheet of one record (.tlm)
  Dump,    // the HEX dump of the frames (.hex)
  Events,  // the limit events, a JSON object per line (.jsonl)
};

// ".csv", ".tlm", ".hex", ".jsonl".
std::string_view ExtensionOf(OutputRole role);

enum class InputKind : std::uint8_t { Log, Archive };

// A file the outputs are made from, which none of them may replace.
struct ExportInput {
  std::string Path;
  InputKind Kind = InputKind::Log;
};

class OutputSet {
 public:
  explicit OutputSet(std::vector<ExportInput> inputs = {});

  // An output named by the user; "-" is standard output.
  void Add(OutputRole role, std::string path);

  // How an output named beside a file meets an input of that name.
  enum class Clash : std::uint8_t {
    Refuse,       // Conflict() says so (the command line's way)
    AnotherName,  // the extension once more, and Avoided() names the input (the window's way)
  };
  // An output named beside `file` with its role's extension.
  void AddBeside(OutputRole role, std::string_view file, Clash clash = Clash::Refuse);

  bool Has(OutputRole role) const { return slots_[Index(role)].has_value(); }
  // The output's path as planned ("-" for standard output).
  const std::string& PathOf(OutputRole role) const { return slots_[Index(role)]->Path; }
  // The input whose name an output beside it would have taken, or empty.
  const std::string& Avoided(OutputRole role) const { return slots_[Index(role)]->Avoided; }

  // The first rule the planned outputs break, worded for the user ("a.csv
  // would replace the log a.csv", "x and y are the same file: give each
  // output its own"); nothing when they may be written.
  std::optional<Problem> Conflict() const;

  // Whether one of the outputs is standard output, under any name: notes
  // meant for standard output must then go elsewhere.
  bool DataOnStandardOutput() const;

  // Opens every output (as a temporary file where it is a file). The first
  // that could not be opened, or nothing; after a failure nothing is kept.
  std::optional<ExportResult> Open();

  // Where an opened output's text goes.
  TextOutput& Out(OutputRole role) { return *slots_[Index(role)]->Output; }

  // Puts the output in place (or finishes writing it where it is written as
  // it goes); worded by ExportMessage.
  ExportResult Commit(OutputRole role);
  // Drops an output unwritten: an earlier file of its name stays as it was.
  void Discard(OutputRole role);

 private:
  struct Planned {
    std::string Path;
    std::string Avoided;
    std::optional<TextOutput> Output;
  };
  static std::size_t Index(OutputRole role) { return static_cast<std::size_t>(role); }

  std::vector<ExportInput> inputs_;
  std::array<std::optional<Planned>, 4> slots_;
};

}  // namespace kw

/*
 * Plans one export's outputs, a slot per role, and opens and finishes them together. A path is set
 * directly or derived beside a file; Conflict then checks each planned path against every input
 * and every earlier slot. Open makes a TextOutput per slot and drops them all at the first
 * failure; Commit and Discard then finish one role, which must have been added.
 */
#include "output_set.h"

namespace kw {
namespace {

constexpr std::string_view kNullDevice = "/dev/null";

// Notes written to standard output would land inside an output that is
// standard output under another name (/dev/stdout, /dev/fd/1, a FIFO).
bool IsStandardOutput(const std::string& path) { return path == "-" || SameFile("/dev/stdout", path); }

}  // namespace

std::string_view ExtensionOf(OutputRole role) {
  switch (role) {
    case OutputRole::Table:
      return ".csv";
    case OutputRole::Sheet:
      return ".tlm";
    case OutputRole::Dump:
      return ".hex";
    case OutputRole::Events:
      return ".jsonl";
  }
  // Reached only with a value outside the enumerators, which gives an empty extension.
  return {};
}

OutputSet::OutputSet(std::vector<ExportInput> inputs) : inputs_(std::move(inputs)) {}

void OutputSet::Add(OutputRole role, std::string path) { slots_[Index(role)] = Planned{std::move(path), {}, {}}; }

void OutputSet::AddBeside(OutputRole role, std::string_view file, Clash clash) {
  // Refuse takes the usual name even when it is an input's; Conflict reports that clash later.
  if (clash == Clash::Refuse) {
    Add(role, DeriveOutputPath(file, ExtensionOf(role)));
    return;
  }
  std::vector<std::string> inputs;
  inputs.reserve(inputs_.size());
  for (const ExportInput& input : inputs_) {
    inputs.push_back(input.Path);
  }
  // Otherwise the extension is repeated until the name avoids every input's path, and the first
  // input it would have replaced is recorded.
  OutputChoice choice = ChooseOutputPath(file, ExtensionOf(role), inputs);
  slots_[Index(role)] = Planned{std::move(choice.Path), std::move(choice.Avoided), {}};
}

std::optional<Problem> OutputSet::Conflict() const {
  std::vector<const std::string*> planned;
  for (const auto& slot : slots_) {
    if (!slot) {
      continue;
    }
    const std::string& path = slot->Path;
    // "-" is compared only with the other outputs.
    if (path != "-") {
      for (const ExportInput& input : inputs_) {
        if (SameFile(path, input.Path)) {
          return Problem::Said(path, Action::None,
                               input.Kind == InputKind::Archive ? std::string("is the archive itself")
                                                                : "would replace the log " + input.Path);
        }
      }
    }
    for (const std::string* other : planned) {
      // Several outputs may all go to /dev/null, since nothing written there is kept.
      if (SameFile(path, *other) && !SameFile(path, std::string(kNullDevice))) {
        return Problem::Said(path, Action::None, "and " + *other + " are the same file: give each output its own");
      }
    }
    planned.push_back(&path);
  }
  return std::nullopt;
}

bool OutputSet::DataOnStandardOutput() const {
  for (const auto& slot : slots_) {
    if (slot && IsStandardOutput(slot->Path)) {
      return true;
    }
  }
  return false;
}

std::optional<ExportResult> OutputSet::Open() {
  for (auto& slot : slots_) {
    if (!slot) {
      continue;
    }
    // "-" writes to the program's own standard output; every other path, /dev/stdout included,
    // goes through ToFile.
    slot->Output.emplace(slot->Path == "-" ? TextOutput::ToStdout() : TextOutput::ToFile(slot->Path));
    if (slot->Output->Failed()) {
      ExportResult failed = slot->Output->Result();
      for (auto& opened : slots_) {
        if (opened) {
          opened->Output.reset();  // their temporary files go with them
        }
      }
      return failed;
    }
  }
  return std::nullopt;
}

ExportResult OutputSet::Commit(OutputRole role) { return slots_[Index(role)]->Output->Commit(); }

void OutputSet::Discard(OutputRole role) { slots_[Index(role)]->Output.reset(); }

}  // namespace kw

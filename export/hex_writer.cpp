#include "hex_writer.h"

#include <algorithm>

#include "export_status.h"
#include "output_path.h"

namespace kw {

void HexDumpWriter::BeginLine() { out_.Append(kHexLineStart); }

void HexDumpWriter::AppendBytes(std::span<const std::uint8_t> raw) {
  // In slices, so that a huge frame needs no huge buffer.
  constexpr std::size_t kSlice = 64 * 1024;
  while (!raw.empty()) {
    const std::size_t n = std::min(raw.size(), kSlice);
    out_.Advance(WriteHexBytes(out_.Reserve(3 * n), raw.first(n)));
    raw = raw.subspan(n);
  }
}

void HexDumpWriter::EndLine() {
  out_.Append(kHexLineEnd);
  out_.AppendLineEnd();
}

std::string WriteHexFile(std::string_view currentFile, const HexFrameList& frames) {
  if (currentFile.empty()) {
    return std::string(kNoInputFile);
  }
  TextOutput out = TextOutput::ToFile(DeriveOutputPath(currentFile, ".hex"));
  HexDumpWriter writer(out);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    writer.BeginLine();
    writer.AppendBytes(frames.Frame(i));
    writer.EndLine();
  }
  return out.Commit() ? WrittenStatus(out.Path()) : NotWrittenStatus(out.Path(), out.ErrorText());
}

}  // namespace kw

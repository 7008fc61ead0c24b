#pragma once
// The HEX dump: the hex line of every frame read, one per line, nothing else.

#include <string>
#include <string_view>

#include "hex_frame_list.h"
#include "text_output.h"

namespace kw {

// Writes hex lines as frames arrive, so a log of any size streams through.
class HexDumpWriter final : public HexLineSink {
 public:
  explicit HexDumpWriter(TextOutput& out) : out_(out) {}

  void BeginLine() override;
  void AppendBytes(std::span<const std::uint8_t> raw) override;
  void EndLine() override;

 private:
  TextOutput& out_;
};

std::string WriteHexFile(std::string_view currentFile, const HexFrameList& frames);

}  // namespace kw

#pragma once
// The hexadecimal text of every frame read, time-stamp frames excepted: the
// content of the HEX dump that operators upload to the mission's web site.
//
// A line is "C0 ", each byte of the frame as it stands in the file (escape
// sequences kept) as two upper-case digits and a blank, then "C0":
//
//   frame bytes 00 DB DC 41   ->   "C0 00 DB DC 41 C0"
//   empty frame               ->   "C0 C0"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

// Receives one hex line at a time, in pieces, so that a frame of any size
// can be passed on without holding all of it.
class HexLineSink {
 public:
  virtual ~HexLineSink() = default;
  virtual void BeginLine() = 0;
  virtual void AppendBytes(std::span<const std::uint8_t> raw) = 0;
  virtual void EndLine() = 0;
};

// Two upper-case hexadecimal digits.
std::string ByteToHex(std::uint8_t value);

// Appends the text of `raw` as "XX " per byte.
void AppendHexBytes(std::string& out, std::span<const std::uint8_t> raw);
// Writes the text of `raw` as "XX " per byte to `out`, which must hold
// 3 * raw.size() characters; returns the end.
char* WriteHexBytes(char* out, std::span<const std::uint8_t> raw);

inline constexpr std::string_view kHexLineStart = "C0 ";
inline constexpr std::string_view kHexLineEnd = "C0";

// The list keeps the raw frame bytes, a third of the size of their text, and
// renders a line when it is asked for.
class HexFrameList final : public HexLineSink {
 public:
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }

  std::span<const std::uint8_t> Frame(std::size_t index) const;
  std::string Line(std::size_t index) const;

  void BeginLine() override;
  void AppendBytes(std::span<const std::uint8_t> raw) override;
  void EndLine() override;

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<std::size_t> ends_;
};

}  // namespace kw

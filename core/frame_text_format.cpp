#include "frame_text_format.h"

#include <array>

#include "kiss.h"
#include "rx_time.h"

namespace kw {
namespace {

constexpr char kFieldSeparator = '|';
constexpr std::size_t kMaxFields = 4;

// 0-15 for a hexadecimal digit, 16 for a blank (skipped), 255 for anything else.
constexpr auto kHexValue = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(255);
  for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
  table[' '] = 16;
  table['\t'] = 16;
  return table;
}();

std::uint8_t HexValue(char c) { return kHexValue[static_cast<unsigned char>(c)]; }

bool ParseHex(std::string_view text, std::vector<std::uint8_t>& out) {
  out.resize(text.size() / 2);
  std::uint8_t* o = out.data();
  const char* p = text.data();
  const char* const end = p + text.size();
  // Two digits at a time while they come in pairs, as exports write them;
  // a blank anywhere takes the careful way for the rest of the line.
  while (end - p >= 2) {
    const std::uint8_t high = HexValue(p[0]);
    const std::uint8_t low = HexValue(p[1]);
    if ((high | low) >= 16) {
      break;
    }
    *o++ = static_cast<std::uint8_t>(high << 4 | low);
    p += 2;
  }
  int pending = -1;
  for (; p < end; ++p) {
    const std::uint8_t value = HexValue(*p);
    if (value == 16) {
      continue;
    }
    if (value == 255) {
      return false;
    }
    if (pending < 0) {
      pending = value;
    } else {
      *o++ = static_cast<std::uint8_t>(pending << 4 | value);
      pending = -1;
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return pending < 0 && !out.empty();
}

// "YYYY-MM-DD HH:MM:SS", optionally followed by "." and the fraction of a
// second, which is dropped.
bool ParseTime(std::string_view field, std::string& out) {
  if (field.size() < kRxTimeLength || !LooksLikeRxTime(field.substr(0, kRxTimeLength))) {
    return false;
  }
  const std::string_view fraction = field.substr(kRxTimeLength);
  if (!fraction.empty()) {
    if (fraction.size() < 2 || fraction[0] != '.') {
      return false;
    }
    for (const char c : fraction.substr(1)) {
      if (c < '0' || c > '9') {
        return false;
      }
    }
  }
  out.assign(field.substr(0, kRxTimeLength));
  return true;
}

}  // namespace

bool IsBlankLine(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

bool ParseFrameLine(std::string_view line, FrameLine& out) {
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  std::array<std::string_view, kMaxFields> fields;
  std::size_t count = 0;
  for (;;) {
    const std::size_t bar = line.find(kFieldSeparator);
    if (count == kMaxFields) {
      return false;
    }
    fields[count++] = line.substr(0, bar);
    if (bar == std::string_view::npos) {
      break;
    }
    line.remove_prefix(bar + 1);
  }
  // Two and four fields carry the frame second, the forwarder's three last.
  std::size_t hexField = 0;
  switch (count) {
    case 2:
    case 4:
      hexField = 1;
      break;
    case 3:
      hexField = 2;
      break;
    default:
      return false;
  }
  return ParseTime(fields[0], out.RxTime) && ParseHex(fields[hexField], out.Frame);
}

bool ParseHexDumpLine(std::string_view line, std::vector<std::uint8_t>& out) {
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  // Pairs of digits with one blank between them, opened and closed by a
  // FEND: the dump's own shape, so a line of anything else is not taken.
  if (line.size() < 5 || line.size() % 3 != 2) {
    return false;
  }
  out.clear();
  for (std::size_t i = 0; i < line.size(); i += 3) {
    if (i > 0 && line[i - 1] != ' ') {
      return false;
    }
    const std::uint8_t high = HexValue(line[i]);
    const std::uint8_t low = HexValue(line[i + 1]);
    if (high >= 16 || low >= 16) {
      return false;
    }
    out.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return out.front() == kiss::FEND && out.back() == kiss::FEND;
}

bool StartsWithFrameLine(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Not past tabs: 0x09 is the command byte of every time-stamp frame, and
  // its text is no frame line.
  const std::size_t first = text.find_first_not_of(" \r\n");
  // Every frame line starts with the year; a frame of a KISS log with a
  // digit for its command byte is rare, so this is mostly one comparison.
  if (first == std::string_view::npos || text[first] < '0' || text[first] > '9') {
    return false;
  }
  text.remove_prefix(first);
  FrameLine scratch;
  return ParseFrameLine(text.substr(0, text.find('\n')), scratch);
}

LogFormat DetectLogFormat(std::span<const std::uint8_t> head) {
  if (head.empty()) {
    return LogFormat::Kiss;
  }
  // Whichever comes first decides: a frame line, a line of a HEX dump, or a
  // line with a FEND. Other
  // stations' exports carry station names in any encoding ("Krak\xC3\xB3w"),
  // header lines, and NUL padding where their writer crashed, so other bytes
  // decide nothing. A KISS log has no frame line before its first FEND: each
  // of its time stamps follows a command byte, not a line end.
  constexpr int kLinesLooked = 16;
  const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
  FrameLine scratch;
  std::vector<std::uint8_t> dumped;
  std::size_t start = 0;
  for (int looked = 0; looked < kLinesLooked && start < text.size();) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A line the probe cut may be anything but a frame line.
    const bool cut = end == std::string_view::npos && head.size() == kFormatProbeBytes;
    if (!cut && !IsBlankLine(line)) {
      if (ParseFrameLine(line, scratch)) {
        return LogFormat::FrameText;
      }
      if (ParseHexDumpLine(line, dumped)) {
        return LogFormat::HexDump;
      }
      ++looked;
    }
    if (line.find(static_cast<char>(kiss::FEND)) != std::string_view::npos) {
      return LogFormat::Kiss;
    }
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  // Without a frame line: a FEND or any byte no text holds makes it KISS, as
  // every log always was read; plain text is neither.
  for (const std::uint8_t byte : head) {
    const bool textByte = byte == '\t' || byte == '\n' || byte == '\r' || (byte >= 0x20 && byte < 0x7F);
    if (byte == kiss::FEND || !textByte) {
      return LogFormat::Kiss;
    }
  }
  return LogFormat::Neither;
}

}  // namespace kw

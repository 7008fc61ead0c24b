#include "archive_hex.h"

#include <vector>

#include "frame.h"
#include "kiss.h"
#include "kiss_escape.h"

namespace kw::archive {

void CheckBeacon(const Archive& archive, std::span<const std::uint8_t> frame) {
  if (frame.size() != kiss::BEACON_LENGTH) {
    throw ArchiveError(ErrorKind::NotArchive,
                       Problem::Said(archive.Name(), Action::None,
                                     "holds a beacon of " + std::to_string(frame.size()) + " bytes instead of 205"));
  }
}

HexDumpCounts WriteHexDump(Archive& archive, const BeaconQuery& query, HexDumpWriter& dump, const BeaconVisit& beacon) {
  HexDumpCounts counts;
  std::vector<std::uint8_t> escaped;
  archive.ForEachFrame(query, [&](const ArchivedFrame& frame) {
    if (frame.Beacon) {
      CheckBeacon(archive, frame.Bytes);
      ++counts.Beacons;
      if (beacon) {
        beacon(frame.RxTime, frame.Bytes);
      }
      escaped.clear();
      kiss::AppendEscaped(escaped, frame.Bytes);
      dump.WriteLine(escaped);
      return;
    }
    // As the decoder's dump: a frame that opens like a time stamp has no
    // line, though too long to be one.
    if (!GetsHexLine(frame.Bytes)) {
      return;
    }
    ++counts.OtherFrames;
    // The archive holds the start of a very long frame only: its line is
    // what is held, and the caller says how many were cut.
    if (frame.Bytes.size() < frame.RawLength) {
      ++counts.Cut;
    }
    dump.WriteLine(frame.Bytes);
  });
  return counts;
}

std::string CutFramesNote(std::uint64_t cut) {
  if (cut == 0) {
    return {};
  }
  const std::string held = std::to_string(Frame::kHeldRaw);
  return std::to_string(cut) + (cut == 1 ? " frame" : " frames") + " longer than " + held + " bytes " +
         (cut == 1 ? "is" : "are") + " written cut to the first " + held +
         " bytes, which is what the archive keeps of " + (cut == 1 ? "it" : "them");
}

}  // namespace kw::archive

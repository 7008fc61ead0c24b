#pragma once
// Reading one KISS log file: frames are cut out, un-escaped into the frame
// buffer and handed on by kind. Time-stamp frames set the reception time of
// the beacons that follow; 205-byte frames are beacons.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame_buffer.h"
#include "hex_frame_list.h"
#include "kiss_framer.h"
#include "telemetry_observer.h"

namespace kw {

// What the reader leaves behind between frames, files and opens.
struct FrameInput {
  FrameBuffer Buffer;         // the last frame read, un-escaped
  std::string PendingRxTime;  // the text of the last time-stamp frame
};

class BeaconSink {
 public:
  virtual ~BeaconSink() = default;
  // `frame` holds exactly one beacon at positions 1 to 205.
  virtual void OnBeacon(const FrameBuffer& frame, std::string_view rxTime) = 0;
};

struct ReadStats {
  std::uint64_t Bytes = 0;
  std::uint64_t Frames = 0;  // every frame, time-stamp and empty ones included
  std::uint64_t Beacons = 0;
  std::uint64_t TimestampFrames = 0;
  std::uint64_t BytesSkipped = 0;

  ReadStats& operator+=(const ReadStats& other);
};

struct ReadResult {
  bool Opened = false;
  std::string Error;  // "<path> could not be read: <reason>", empty on success
  ReadStats Stats;

  bool Ok() const { return Error.empty(); }
};

class KissLogReader {
 public:
  // `hex` receives a line per frame, time-stamp frames excepted; it and
  // `observer` may be null.
  KissLogReader(FrameInput& input, BeaconSink& beacons, HexLineSink* hex,
                TelemetryObserver* observer = nullptr);
  ~KissLogReader();
  KissLogReader(const KissLogReader&) = delete;
  KissLogReader& operator=(const KissLogReader&) = delete;

  // Reads the whole file. A file that cannot be opened gives no end-of-file
  // notification; a read error part-way keeps what was read before it and
  // is reported in the result.
  ReadResult ReadFile(const std::filesystem::path& path);

  // The same for bytes already in memory, in as many pieces as convenient.
  void Feed(std::span<const std::uint8_t> data);
  void Finish();
  const ReadStats& Stats() const;

 private:
  class FrameHandler;
  std::unique_ptr<FrameHandler> handler_;
  KissFramer framer_;
  TelemetryObserver* observer_;
  std::vector<std::uint8_t> readBuffer_;
};

}  // namespace kw

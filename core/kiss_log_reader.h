#pragma once
// Reading KISS: a log file or any byte stream is cut into frames, each frame
// un-escaped and handed to the sinks through the FrameRouter, which dates and
// classifies it. The reader decides nothing else: which frames are stored,
// written as hex lines or archived is up to the sinks.
//
//   bytes -> KissFramer -> un-escaping -> FrameRouter -> FrameSink, FrameSink, ...

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame_router.h"
#include "kiss_framer.h"
#include "problem.h"

namespace kw {

struct ReadResult {
  bool Opened = false;
  Problem Error;  // "<path> could not be read: <reason>"; Ok() on success
  ReadStats Stats;
  // What was passed over but is worth telling: the first lines of a frame
  // export that held no frame ("<path>:17: not a frame line"); Stats.BadLines
  // counts them all.
  std::vector<std::string> Problems;

  bool Ok() const { return Error.Ok(); }
};

// Which files ReadFile reads. Opening a named pipe waits until something
// writes to it, and a device may never end; a program that must not hang
// (the window) reads regular files only. A command line may name a pipe on
// purpose.
enum class FileKinds : std::uint8_t {
  RegularOnly,    // anything else: "<path> could not be read: not a regular file"
  RegularOrFifo,  // named pipes too, read until their writer closes them
};

class KissLogReader {
 public:
  explicit KissLogReader(ReaderOptions options = {});
  ~KissLogReader();
  KissLogReader(const KissLogReader&) = delete;
  KissLogReader& operator=(const KissLogReader&) = delete;

  // Each sink must outlive the reader (see FrameRouter::AddSink).
  template <typename Sink>
  requires std::is_convertible_v<Sink*, FrameSink*>
  void AddSink(Sink& sink) { router_.AddSink(sink); }
  void AddSink(FrameSink& sink) { router_.AddSink(sink); }

  // Reads the whole file as a stream of its own: offsets from 0, the stats
  // from zero. The reception time carries over from earlier reads. A read
  // error part-way keeps what was read before it and is reported.
  //
  // The file may be a KISS log, another station's frame export or a HEX
  // dump (frame_text_format.h): which one is told by its first bytes, never
  // by its name. Text that is none of them is reported and gives no frame.
  //
  // Neither the check nor the open of a file of another kind can block:
  // the kind is checked before the open and again on what was opened.
  ReadResult ReadFile(const std::filesystem::path& path, FileKinds kinds = FileKinds::RegularOnly);

  // Bytes of a stream, in as many pieces as convenient; offsets continue
  // from piece to piece. Finish ends the stream (a frame still open is cut
  // off there); the next Feed starts a new one at offset 0.
  void Feed(std::span<const std::uint8_t> data);
  void Finish();

  // Counted since the last ReadFile or ResetStats.
  const ReadStats& Stats() const { return router_.Stats(); }
  void ResetStats() { router_.Stats() = {}; }
  // The reception time in force for the next frame.
  std::string_view RxTime() const { return router_.RxTime(); }

 private:
  class Deframer;
  ReadResult ReadOpenFile(std::FILE* file, const std::string& name);

  FrameRouter router_;
  std::unique_ptr<Deframer> deframer_;
  KissFramer framer_;
  std::vector<std::uint8_t> readBuffer_;
};

}  // namespace kw

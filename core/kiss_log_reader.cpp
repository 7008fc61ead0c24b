#include "kiss_log_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "kiss.h"

namespace kw {

ReadStats& ReadStats::operator+=(const ReadStats& other) {
  Bytes += other.Bytes;
  Frames += other.Frames;
  Beacons += other.Beacons;
  TimestampFrames += other.TimestampFrames;
  BytesSkipped += other.BytesSkipped;
  return *this;
}

// Un-escapes each frame into the frame buffer as its pieces arrive and hands
// the finished frame on. Only the first 512 bytes are kept; the length counts
// them all.
class KissLogReader::FrameHandler final : public FrameEvents {
 public:
  FrameHandler(FrameInput& input, BeaconSink& beacons, HexLineSink* hex)
      : input_(input), beacons_(beacons), hex_(hex) {}

  void FrameBegin() override {
    length_ = 0;
    escapePending_ = false;
    started_ = false;
    timestamp_ = false;
  }

  void FrameBytes(std::span<const std::uint8_t> raw) override {
    if (!started_) {
      started_ = true;
      // The hex line is decided on the first byte as it stands in the file;
      // 0x09 cannot be the start of an escape, so it is also the first
      // byte after un-escaping.
      timestamp_ = raw.front() == kiss::CMD_TIMESTAMP;
      if (!timestamp_ && hex_ != nullptr) {
        hex_->BeginLine();
      }
    }
    if (!timestamp_ && hex_ != nullptr) {
      hex_->AppendBytes(raw);
    }
    Unescape(raw);
  }

  void FrameEnd() override {
    if (escapePending_) {
      // A FESC that ends the frame stands for itself.
      Put(kiss::FESC);
      escapePending_ = false;
    }
    if (!started_ && hex_ != nullptr) {
      hex_->BeginLine();  // an empty frame still has its line "C0 C0"
    }
    if (!timestamp_ && hex_ != nullptr) {
      hex_->EndLine();
    }
    ++stats_.Frames;
    Dispatch();
  }

  void BytesSkipped(std::size_t count) override { stats_.BytesSkipped += count; }

  ReadStats& Stats() { return stats_; }

 private:
  void Put(std::uint8_t byte) {
    ++length_;
    if (length_ <= FrameBuffer::kCells) {
      input_.Buffer.MutableData()[length_ - 1] = byte;
    }
  }

  // Copies runs without escapes in one go; escapes are rare in practice.
  void Unescape(std::span<const std::uint8_t> raw) {
    const std::uint8_t* p = raw.data();
    const std::uint8_t* const end = p + raw.size();
    while (p < end) {
      if (escapePending_) {
        escapePending_ = false;
        if (*p == kiss::TFEND) {
          Put(kiss::FEND);
          ++p;
          continue;
        }
        if (*p == kiss::TFESC) {
          Put(kiss::FESC);
          ++p;
          continue;
        }
        // Not an escape after all: the FESC stands for itself and the byte
        // after it is read afresh.
        Put(kiss::FESC);
      }
      const void* hit = std::memchr(p, kiss::FESC, static_cast<std::size_t>(end - p));
      const std::uint8_t* run_end = hit == nullptr ? end : static_cast<const std::uint8_t*>(hit);
      CopyRun(p, run_end);
      p = run_end;
      if (p < end) {
        escapePending_ = true;
        ++p;
      }
    }
  }

  void CopyRun(const std::uint8_t* from, const std::uint8_t* to) {
    const auto count = static_cast<std::size_t>(to - from);
    if (length_ < FrameBuffer::kCells) {
      const std::size_t room = FrameBuffer::kCells - length_;
      std::memcpy(input_.Buffer.MutableData() + length_, from, std::min(count, room));
    }
    length_ += count;
  }

  void Dispatch() {
    if (length_ == 0) {
      return;
    }
    if (input_.Buffer.At(1) == kiss::CMD_TIMESTAMP) {
      ++stats_.TimestampFrames;
      // Only the frame's own bytes: a short time-stamp frame must not pick
      // up what an earlier frame left in the buffer.
      const std::size_t own = std::min<std::size_t>(length_ - 1, kiss::RX_TIME_LENGTH);
      input_.PendingRxTime.assign(reinterpret_cast<const char*>(input_.Buffer.Data()) + 1, own);
      return;
    }
    if (length_ == kiss::BEACON_LENGTH) {
      ++stats_.Beacons;
      beacons_.OnBeacon(input_.Buffer, input_.PendingRxTime);
    }
  }

  FrameInput& input_;
  BeaconSink& beacons_;
  HexLineSink* hex_;
  ReadStats stats_;
  std::size_t length_ = 0;
  bool escapePending_ = false;
  bool started_ = false;
  bool timestamp_ = false;
};

KissLogReader::KissLogReader(FrameInput& input, BeaconSink& beacons, HexLineSink* hex,
                             TelemetryObserver* observer)
    : handler_(std::make_unique<FrameHandler>(input, beacons, hex)),
      framer_(*handler_),
      observer_(observer) {}

KissLogReader::~KissLogReader() = default;

void KissLogReader::Feed(std::span<const std::uint8_t> data) {
  handler_->Stats().Bytes += data.size();
  framer_.Feed(data);
}

void KissLogReader::Finish() { framer_.Finish(); }

const ReadStats& KissLogReader::Stats() const { return handler_->Stats(); }

namespace {

std::string ReadError(const std::filesystem::path& path, int error) {
  return path.string() + " could not be read: " + std::generic_category().message(error);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

ReadResult KissLogReader::ReadFile(const std::filesystem::path& path) {
  ReadResult result;
  handler_->Stats() = {};
  framer_.Reset();
  if (observer_ != nullptr) {
    observer_->ReadingStarted();
  }

  std::error_code ec;
  // Opening a folder succeeds on some systems and only the first read fails;
  // say what it is instead.
  if (std::filesystem::is_directory(path, ec)) {
    result.Error = ReadError(path, EISDIR);
  } else {
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
      result.Error = ReadError(path, errno != 0 ? errno : ENOENT);
    } else {
      result.Opened = true;
      // Large reads straight into our buffer; stdio's own buffering would
      // only add a copy.
      std::setvbuf(file.get(), nullptr, _IONBF, 0);
      readBuffer_.resize(1 << 18);
      for (;;) {
        const std::size_t got = std::fread(readBuffer_.data(), 1, readBuffer_.size(), file.get());
        if (got > 0) {
          Feed({readBuffer_.data(), got});
        }
        if (got < readBuffer_.size()) {
          if (std::ferror(file.get()) != 0) {
            result.Error = ReadError(path, errno != 0 ? errno : EIO);
          }
          break;
        }
      }
      framer_.Finish();
    }
  }

  result.Stats = handler_->Stats();
  if (observer_ != nullptr) {
    observer_->ReadingEnded();
    if (result.Opened) {
      observer_->EndOfFile();
    }
  }
  return result;
}

}  // namespace kw

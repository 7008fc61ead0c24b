#include "kiss_log_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>

#include "frame_buffer.h"
#include "frame_text_format.h"
#include "frame_text_reader.h"
#include "hex_dump_reader.h"
#include "kiss_escape.h"
#include "unique_fd.h"

namespace kw {

// Un-escapes each frame as its pieces arrive and keeps its raw bytes for the
// Frame handed on. A frame that arrives and ends within one Feed is handed on
// from the caller's bytes without a copy; only a frame still open when a Feed
// ends is copied, since the caller's buffer is gone by the next one.
class KissLogReader::Deframer final : public FrameEvents {
 public:
  explicit Deframer(FrameRouter& router) : router_(router), unescaper_(buffer_) {}

  void FrameBegin(std::uint64_t offset) override {
    offset_ = offset;
    unescaper_.Begin();
    held_.clear();
    borrowed_ = {};
    rawLength_ = 0;
  }

  void FrameBytes(std::span<const std::uint8_t> raw) override {
    router_.FrameBytes(raw);
    unescaper_.Feed(raw);
    if (rawLength_ == 0 && raw.size() <= Frame::kHeldRaw) {
      borrowed_ = raw;
    } else {
      Hold();
      const std::size_t room = Frame::kHeldRaw - held_.size();
      held_.insert(held_.end(), raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(std::min(room, raw.size())));
    }
    rawLength_ += raw.size();
  }

  void FrameEnd(bool cutOff) override {
    unescaper_.End();
    Frame frame;
    frame.Offset = offset_;
    frame.Raw = borrowed_.empty() ? std::span<const std::uint8_t>(held_) : borrowed_;
    frame.RawLength = rawLength_;
    frame.Cells = &buffer_;
    frame.Length = unescaper_.Length();
    frame.CutOff = cutOff;
    borrowed_ = {};
    if (!textAt_ && StartsWithFrameLine(frame.Raw)) {
      textAt_ = frame.Offset;
    }
    router_.Route(frame);
  }

  // Where a frame export went on after the KISS frames (a station's software
  // changed formats, or two files were joined): the KISS reading takes its
  // lines for frames of no use, so it is said.
  std::optional<std::uint64_t> TextAt() const { return textAt_; }
  void ForgetTextAt() { textAt_.reset(); }

  void BytesSkipped(std::size_t count) override { router_.Stats().BytesSkipped += count; }

  // The caller's bytes are about to go away.
  void Hold() {
    if (!borrowed_.empty()) {
      held_.assign(borrowed_.begin(), borrowed_.end());
      borrowed_ = {};
    }
  }

 private:
  FrameRouter& router_;
  FrameBuffer buffer_;
  kiss::Unescaper unescaper_;
  std::uint64_t offset_ = 0;
  std::uint64_t rawLength_ = 0;
  std::span<const std::uint8_t> borrowed_;
  std::vector<std::uint8_t> held_;
  std::optional<std::uint64_t> textAt_;
};

KissLogReader::KissLogReader(ReaderOptions options)
    : router_(options), deframer_(std::make_unique<Deframer>(router_)), framer_(*deframer_) {}

KissLogReader::~KissLogReader() = default;

void KissLogReader::Feed(std::span<const std::uint8_t> data) {
  router_.Stats().Bytes += data.size();
  framer_.Feed(data);
  deframer_->Hold();
}

void KissLogReader::Finish() { framer_.Finish(); }

namespace {

Problem ReadError(const std::string& name, int error) { return Problem::System(name, Action::Read, error); }

Problem ReadError(const std::filesystem::path& path, int error) { return ReadError(path.string(), error); }

Problem NotRegular(const std::filesystem::path& path) {
  return Problem::Said(path.string(), Action::Read, "not a regular file");
}

bool KindAllowed(mode_t mode, FileKinds kinds) {
  return S_ISREG(mode) || (kinds == FileKinds::RegularOrFifo && S_ISFIFO(mode));
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

ReadResult KissLogReader::ReadFile(const std::filesystem::path& path, FileKinds kinds) {
  ReadResult result;
  framer_.Finish();  // whatever was fed before is a stream of its own, counted there
  ResetStats();
  deframer_->ForgetTextAt();

  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) {
    result.Error = ReadError(path, errno);
    return result;
  }
  // Opening a folder succeeds on some systems and only the first read fails;
  // say what it is instead.
  if (S_ISDIR(before.st_mode)) {
    result.Error = ReadError(path, EISDIR);
    return result;
  }
  if (!KindAllowed(before.st_mode, kinds)) {
    result.Error = NotRegular(path);
    return result;
  }
  // Without O_NONBLOCK only for a pipe the caller asked for, whose open is
  // meant to wait for the writer; anything swapped in under the name since
  // the check opens without waiting and is caught below.
  const bool fifo = S_ISFIFO(before.st_mode);
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (fifo ? 0 : O_NONBLOCK)));
  if (!fd.Valid()) {
    result.Error = ReadError(path, errno);
    return result;
  }
  struct stat opened {};
  if (::fstat(fd.Get(), &opened) != 0 || !KindAllowed(opened.st_mode, kinds) || S_ISFIFO(opened.st_mode) != fifo) {
    result.Error = NotRegular(path);
    return result;
  }
  if (!fifo) {
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
  }
  std::unique_ptr<std::FILE, FileCloser> file(::fdopen(fd.Get(), "rb"));
  if (!file) {
    result.Error = ReadError(path, errno);
    return result;
  }
  fd.Release();  // the stream closes it now
  return ReadOpenFile(file.get(), path.string());
}

ReadResult KissLogReader::ReadOpenFile(std::FILE* file, const std::string& name) {
  ReadResult result;
  errno = 0;
  result.Opened = true;
  // Large reads straight into our buffer; stdio's own buffering would only
  // add a copy.
  std::setvbuf(file, nullptr, _IONBF, 0);
  readBuffer_.resize(1 << 18);
  std::optional<FrameTextReader> text;
  std::optional<HexDumpReader> dump;
  bool first = true;
  for (;;) {
    const std::size_t got = std::fread(readBuffer_.data(), 1, readBuffer_.size(), file);
    const std::span<const std::uint8_t> piece(readBuffer_.data(), got);
    if (first) {
      first = false;
      const LogFormat format = DetectLogFormat(piece.first(std::min(got, kFormatProbeBytes)));
      if (format == LogFormat::Neither) {
        result.Opened = false;
        result.Error = Problem::Said(name, Action::None, "is neither a KISS log nor a frame export");
        return result;
      }
      if (format == LogFormat::FrameText) {
        text.emplace(router_, name);
      } else if (format == LogFormat::HexDump) {
        // The dump's lines are the KISS stream; offsets count its bytes.
        dump.emplace(
            [this](std::span<const std::uint8_t> bytes) {
              framer_.Feed(bytes);
              deframer_->Hold();
            },
            name);
      }
    }
    if (text) {
      router_.Stats().Bytes += got;
      text->Feed(piece);
    } else if (dump) {
      router_.Stats().Bytes += got;
      dump->Feed(piece);
    } else if (got > 0) {
      Feed(piece);
    }
    if (got < readBuffer_.size()) {
      if (std::ferror(file) != 0) {
        result.Error = ReadError(name, errno != 0 ? errno : EIO);
      }
      break;
    }
  }
  if (text) {
    text->Finish();
    router_.Stats().BadLines = text->BadLines();
    result.Problems = text->Problems();
  } else {
    if (dump) {
      dump->Finish();
      router_.Stats().BadLines = dump->BadLines();
      result.Problems = dump->Problems();
    }
    framer_.Finish();
    if (const auto at = deframer_->TextAt()) {
      result.Problems.push_back(name + ": frame lines from byte " + std::to_string(*at) +
                                " on are not read: the file turns from a KISS log into a frame export there");
    }
  }
  result.Stats = Stats();
  return result;
}

}  // namespace kw

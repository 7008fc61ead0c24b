#include "live_feed.h"

#include "rx_time.h"
#include "utc_time.h"

namespace kw::live {

namespace {

ReaderOptions LiveReaderOptions() {
  ReaderOptions options;
  options.MaxFrameLength = kMaxLiveFrameLength;
  options.BeaconCommand = kDataFramePort0;
  return options;
}

}  // namespace

LiveFeed::LiveFeed(LiveOutput& output, DailyRecorder* recorder, FrameSubmitter* submitter)
    : output_(output), recorder_(recorder), submitter_(submitter), reader_(LiveReaderOptions()) {
  reader_.AddSink(*this);
}

void LiveFeed::Connected(std::string_view source) {
  sourceTime_.clear();
  output_.OnState({LinkState::Kind::Receiving, std::string(source), {}, 0});
}

void LiveFeed::Received(std::span<const std::uint8_t> bytes, std::chrono::system_clock::time_point arrival) {
  arrival_ = arrival;
  arrivalText_ = ReceptionTimeText(arrival);
  counts_.Bytes += bytes.size();
  const std::uint64_t skippedBefore = reader_.Stats().BytesSkipped;
  reader_.Feed(bytes);
  counts_.BytesSkipped += reader_.Stats().BytesSkipped - skippedBefore;
  reader_.ResetStats();
  if (recorder_ != nullptr) {
    // One sync per read: a TNC delivers a frame per read, a fast source many.
    if (const Problem problem = recorder_->Sync(); !problem.Ok()) {
      output_.OnProblem("recording: " + Describe(problem));
    }
  }
  if (submitter_ != nullptr) {
    const SubmitStats submission = submitter_->Stats();
    output_.OnProgress(counts_, &submission);
  } else {
    output_.OnProgress(counts_, nullptr);
  }
}

void LiveFeed::EndStream() {
  // The framer hands on a frame still open as cut off; OnFrame drops it.
  streamEnding_ = true;
  reader_.Finish();
  reader_.ResetStats();
  streamEnding_ = false;
  // Whatever the source said of its clock was said on this connection only.
  sourceTime_.clear();
}

std::string_view LiveFeed::SourceTime() const {
  if (sourceTime_.empty()) {
    return {};
  }
  // A clock set back makes the hold end too: the receiver's own time is
  // then the one to trust.
  if (arrival_ < sourceTimeArrival_ || arrival_ - sourceTimeArrival_ > kSourceTimeHolds) {
    return {};
  }
  return sourceTime_;
}

void LiveFeed::ConnectionLost(std::string_view source, std::string_view reason, int retrySeconds) {
  EndStream();
  output_.OnState({LinkState::Kind::Lost, std::string(source), std::string(reason), retrySeconds});
}

void LiveFeed::CouldNotConnect(std::string_view source, std::string_view reason, int retrySeconds) {
  output_.OnState({LinkState::Kind::CouldNotConnect, std::string(source), std::string(reason), retrySeconds});
}

void LiveFeed::OnFrame(const Frame& frame) {
  if (frame.CutOff || streamEnding_) {
    if (frame.Kind != FrameKind::Empty) {
      ++counts_.CutByLoss;
    }
    return;
  }
  switch (frame.Kind) {
    case FrameKind::Empty:
      return;  // TNCs send FEND FEND to resynchronise; nothing was received
    case FrameKind::TooLong:
      ++counts_.TooLong;
      return;
    case FrameKind::Timestamp:
      ++counts_.TimestampFrames;
      if (IsPlausibleRxTime(frame.RxTime)) {
        sourceTime_.assign(frame.RxTime);
        sourceTimeArrival_ = arrival_;
      } else {
        sourceTime_.clear();
      }
      return;
    case FrameKind::Beacon:
    case FrameKind::Other:
      break;
  }
  if (frame.Command() != kDataFramePort0) {
    ++counts_.Skipped;
    return;
  }
  if (!frame.RawWhole()) {
    // Longer than the reader holds as received (heavily escaped): it
    // cannot be recorded as it came, so it counts as too long.
    ++counts_.TooLong;
    return;
  }
  ++counts_.Frames;
  if (frame.Kind == FrameKind::Beacon) {
    ++counts_.Beacons;
  }
  Frame dated = frame;
  const std::string_view sourceTime = SourceTime();
  dated.RxTime = sourceTime.empty() ? std::string_view(arrivalText_) : sourceTime;
  if (recorder_ != nullptr) {
    std::string error = Describe(recorder_->Write(arrival_, dated.RxTime, frame.Raw));
    if (error != recordingError_) {
      // Said once when it starts failing and once when it works again, not
      // for every frame.
      output_.OnProblem(error.empty() ? "recording again into " + recorder_->CurrentFile().string()
                                      : "recording: " + error + "; reception goes on");
      recordingError_ = std::move(error);
    }
  }
  // An AX.25 frame is at most a few hundred bytes; anything longer than the
  // reader keeps un-escaped is no frame a telemetry server would take.
  if (submitter_ != nullptr && frame.Length > 1 && frame.Length <= FrameBuffer::kCells) {
    const auto data = frame.Data();
    submitter_->Submit(arrival_, data.subspan(1));
  }
  output_.OnFrame(dated);
}

}  // namespace kw::live

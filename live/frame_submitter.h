#pragma once
// Sharing received frames with a telemetry server over HTTP in the Simple
// Downlink Sharing convention: one POST per frame, form fields
//
//   noradID=<number>&source=<callsign>&timestamp=2026-12-13T02:23:52.123Z
//   &frame=<AX.25 frame, upper-case hex>&locator=longLat
//   &longitude=4.3570E&latitude=52.0116N[&azimuth=..&elevation=..]
//
// Submitting never waits on the network: Submit() appends the frame to the
// queue file and returns; a thread of its own sends the file's lines in
// order. A server that does not answer, or answers 5xx, 408 or 429, is tried
// again after a pause that doubles from 1 s up to 5 minutes; a 4xx answer
// means the server will never take that frame, so it is dropped and
// counted. The queue file keeps what was not sent across a restart and is
// emptied once everything has gone.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace kw::live {

struct SubmitConfig {
  std::string Url;
  std::string NoradId;
  std::string Callsign;
  double Latitude = 0;   // degrees, north positive
  double Longitude = 0;  // degrees, east positive
  std::optional<double> Azimuth;
  std::optional<double> Elevation;
  std::filesystem::path QueueFile;
  int TimeoutMs = 15000;
  // Pauses are counted in these milliseconds per second (tests shorten them).
  int MillisecondsPerSecond = 1000;
};

struct SubmitStats {
  std::uint64_t Sent = 0;
  std::uint64_t Waiting = 0;   // in the queue file, not yet accepted
  std::uint64_t Rejected = 0;  // refused by the server for good (4xx)
};

// The URL as it may be shown or logged: without user name, password, query
// or fragment, which may carry credentials.
std::string UrlForDisplay(const std::string& url);

// The URL without user name and password, for keeping in settings files.
std::string UrlWithoutCredentials(const std::string& url);

// "LAT,LON" in decimal degrees; nullopt when malformed or out of range.
std::optional<std::pair<double, double>> ParsePosition(const std::string& text);

// The form body of one submission, every value URL-encoded.
std::string SubmissionForm(const SubmitConfig& config, const std::string& isoTimestamp, const std::string& frameHex);

class FrameSubmitter {
 public:
  // Called from the sending thread whenever something worth telling the
  // user happens ("... could not be sent: ..., trying again in 4 s").
  using Report = std::function<void(const std::string&)>;

  // Opens (and locks) the queue file, picks up what an earlier run left in
  // it and starts sending. A queue file that cannot be opened is reported
  // by Error(), and nothing is submitted.
  FrameSubmitter(SubmitConfig config, Report report);
  ~FrameSubmitter();  // stops at once; the queue file keeps what is left
  FrameSubmitter(const FrameSubmitter&) = delete;
  FrameSubmitter& operator=(const FrameSubmitter&) = delete;

  const std::string& Error() const;
  // `ax25` is the frame after the KISS command byte.
  void Submit(std::chrono::system_clock::time_point received, std::span<const std::uint8_t> ax25);
  SubmitStats Stats() const;
  // Waits up to `timeout` until the queue is empty (tests, orderly ends).
  bool WaitUntilSent(std::chrono::milliseconds timeout) const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kw::live

#include "frame_submitter.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "hex_digits.h"
#include "utc_time.h"

namespace kw::live {
namespace {

constexpr int kFirstPauseSeconds = 1;
constexpr int kLastPauseSeconds = 300;
// Sent lines are cut from the front of the queue file once this many bytes
// of it are done with, so a long outage does not leave a file that only
// grows.
constexpr std::uint64_t kCompactBytes = 1 << 20;

std::string Escape(CURL* curl, const std::string& value) {
  char* escaped = curl_easy_escape(curl, value.c_str(), static_cast<int>(value.size()));
  std::string out = escaped != nullptr ? escaped : "";
  curl_free(escaped);
  return out;
}

std::string Degrees(double value, char positive, char negative) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f%c", std::fabs(value), value < 0 ? negative : positive);
  return text;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

void CurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t DiscardBody(char* /*data*/, std::size_t size, std::size_t count, void* /*user*/) { return size * count; }

bool ParseDouble(std::string_view text, double& value) {
  while (!text.empty() && text.front() == ' ') {
    text.remove_prefix(1);
  }
  while (!text.empty() && text.back() == ' ') {
    text.remove_suffix(1);
  }
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

}  // namespace

namespace {

// `url` with the given parts left out, or nothing when it cannot be parsed.
std::optional<std::string> UrlWithout(const std::string& url, std::initializer_list<CURLUPart> parts) {
  CurlGlobalInit();
  CURLU* handle = curl_url();
  std::optional<std::string> result;
  if (handle != nullptr && curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    for (const CURLUPart part : parts) {
      curl_url_set(handle, part, nullptr, 0);
    }
    char* text = nullptr;
    if (curl_url_get(handle, CURLUPART_URL, &text, 0) == CURLUE_OK && text != nullptr) {
      result = text;
    }
    curl_free(text);
  }
  curl_url_cleanup(handle);
  return result;
}

}  // namespace

std::string UrlForDisplay(const std::string& url) {
  return UrlWithout(url, {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY, CURLUPART_FRAGMENT})
      .value_or("(unreadable URL)");
}

std::string UrlWithoutCredentials(const std::string& url) {
  return UrlWithout(url, {CURLUPART_USER, CURLUPART_PASSWORD}).value_or("");
}

std::optional<std::pair<double, double>> ParsePosition(const std::string& text) {
  const auto comma = text.find(',');
  if (comma == std::string::npos) {
    return std::nullopt;
  }
  double lat = 0;
  double lon = 0;
  if (!ParseDouble(std::string_view(text).substr(0, comma), lat) ||
      !ParseDouble(std::string_view(text).substr(comma + 1), lon) || std::fabs(lat) > 90 || std::fabs(lon) > 180) {
    return std::nullopt;
  }
  return std::make_pair(lat, lon);
}

std::string SubmissionForm(const SubmitConfig& config, const std::string& isoTimestamp, const std::string& frameHex) {
  CurlGlobalInit();
  CURL* curl = curl_easy_init();
  std::string form = "noradID=" + Escape(curl, config.NoradId) + "&source=" + Escape(curl, config.Callsign) +
                     "&timestamp=" + Escape(curl, isoTimestamp) + "&frame=" + Escape(curl, frameHex) +
                     "&locator=longLat&longitude=" + Escape(curl, Degrees(config.Longitude, 'E', 'W')) +
                     "&latitude=" + Escape(curl, Degrees(config.Latitude, 'N', 'S'));
  if (config.Azimuth) {
    form += "&azimuth=" + Escape(curl, Number(*config.Azimuth));
  }
  if (config.Elevation) {
    form += "&elevation=" + Escape(curl, Number(*config.Elevation));
  }
  curl_easy_cleanup(curl);
  return form;
}

class FrameSubmitter::Impl {
 public:
  Impl(SubmitConfig config, Report report) : config_(std::move(config)), report_(std::move(report)) {
    CurlGlobalInit();
    shownUrl_ = UrlForDisplay(config_.Url);
    OpenQueue();
    if (error_.empty()) {
      worker_ = std::thread([this] { Run(); });
    }
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) {
      worker_.join();
    }
    if (fd_ >= 0) {
      ::close(fd_);  // also releases the lock
    }
  }

  const std::string& Error() const { return error_; }

  void Submit(std::chrono::system_clock::time_point received, std::span<const std::uint8_t> ax25) {
    if (fd_ < 0) {
      return;
    }
    std::string line = Iso8601Utc(received);
    line.push_back(' ');
    AppendHexDigits(line, ax25);
    line.push_back('\n');
    std::lock_guard lock(mutex_);
    if (!Append(line)) {
      return;
    }
    ++waiting_;
    wake_.notify_all();
  }

  SubmitStats Stats() const {
    std::lock_guard lock(mutex_);
    return {sent_, waiting_, rejected_};
  }

  bool WaitUntilSent(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return drained_.wait_for(lock, timeout, [this] { return waiting_ == 0; });
  }

 private:
  void Tell(const std::string& text) {
    if (report_) {
      report_(text);
    }
  }

  void OpenQueue() {
    const auto& path = config_.QueueFile;
    std::error_code ec;
    if (path.has_parent_path()) {
      std::filesystem::create_directories(path.parent_path(), ec);
    }
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      error_ = "submission queue " + path.string() + " could not be opened: " + std::generic_category().message(errno);
      return;
    }
    // One program at a time sends a queue; a second would send every frame
    // twice.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      error_ = "submission queue " + path.string() + " is in use by another program";
      ::close(fd_);
      fd_ = -1;
      return;
    }
    struct stat st {};
    ::fstat(fd_, &st);
    size_ = static_cast<std::uint64_t>(st.st_size);
    // A line cut by a crash while it was appended has no newline; it is
    // cut off rather than sent damaged.
    std::string all(size_, '\0');
    const ssize_t got = ::pread(fd_, all.data(), all.size(), 0);
    all.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    const auto lastNewline = all.rfind('\n');
    const std::size_t whole = lastNewline == std::string::npos ? 0 : lastNewline + 1;
    if (whole != size_) {
      if (::ftruncate(fd_, static_cast<off_t>(whole)) == 0) {
        size_ = whole;
      }
    }
    waiting_ =
        static_cast<std::uint64_t>(std::count(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(whole), '\n'));
    if (waiting_ > 0) {
      Tell(std::to_string(waiting_) + " frames from an earlier session are waiting to be submitted");
    }
  }

  // Under the mutex.
  bool Append(const std::string& line) {
    const ssize_t written = ::pwrite(fd_, line.data(), line.size(), static_cast<off_t>(size_));
    if (written != static_cast<ssize_t>(line.size())) {
      // Leave no partial line behind to be sent later.
      const int error = written < 0 ? errno : ENOSPC;
      [[maybe_unused]] const int rc = ::ftruncate(fd_, static_cast<off_t>(size_));
      Tell("submission queue " + config_.QueueFile.string() +
           " could not be written: " + std::generic_category().message(error) + "; the frame was not queued");
      return false;
    }
    size_ += line.size();
    return true;
  }

  // Under the mutex: the next whole line at readOffset_, or empty.
  std::string NextLine() {
    std::string line;
    char chunk[1024];
    std::uint64_t at = readOffset_;
    while (at < size_) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, size_ - at));
      const ssize_t got = ::pread(fd_, chunk, want, static_cast<off_t>(at));
      if (got <= 0) {
        return {};
      }
      const char* newline = static_cast<const char*>(std::memchr(chunk, '\n', static_cast<std::size_t>(got)));
      if (newline != nullptr) {
        line.append(chunk, static_cast<std::size_t>(newline + 1 - chunk));
        return line;
      }
      line.append(chunk, static_cast<std::size_t>(got));
      at += static_cast<std::uint64_t>(got);
    }
    return {};
  }

  // Under the mutex, after a line was done with.
  void Consumed(std::size_t length) {
    readOffset_ += length;
    --waiting_;
    if (readOffset_ >= size_) {
      // Everything went: start the file afresh.
      if (::ftruncate(fd_, 0) == 0) {
        size_ = 0;
        readOffset_ = 0;
      }
      drained_.notify_all();
    } else if (readOffset_ >= kCompactBytes) {
      Compact();
    }
  }

  // Moves the unsent tail to the front of the file. A crash half-way sends
  // some frames twice at worst, never loses one; servers take duplicates.
  void Compact() {
    std::vector<char> tail(static_cast<std::size_t>(size_ - readOffset_));
    if (::pread(fd_, tail.data(), tail.size(), static_cast<off_t>(readOffset_)) != static_cast<ssize_t>(tail.size())) {
      return;
    }
    if (::pwrite(fd_, tail.data(), tail.size(), 0) != static_cast<ssize_t>(tail.size())) {
      return;
    }
    if (::ftruncate(fd_, static_cast<off_t>(tail.size())) == 0) {
      size_ = tail.size();
      readOffset_ = 0;
    }
  }

  enum class Outcome { Accepted, Rejected, TryAgain, Stopped };

  static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Impl*>(self)->StopRequested() ? 1 : 0;
  }

  bool StopRequested() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  Outcome Post(CURL* curl, const std::string& line, std::string& why) {
    const auto space = line.find(' ');
    if (space == std::string::npos) {
      why = "a damaged line in the queue file";
      return Outcome::Rejected;
    }
    std::string hex = line.substr(space + 1);
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) {
      hex.pop_back();
    }
    const std::string form = SubmissionForm(config_, line.substr(0, space), hex);
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, config_.Url.c_str());
    // The URL is the user's, but no redirect or odd scheme should turn a
    // submission into a file read or a request elsewhere.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, form.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(config_.TimeoutMs));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config_.TimeoutMs));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DiscardBody);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "kittiwake");
    const CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
      return Outcome::Stopped;
    }
    if (rc != CURLE_OK) {
      why = curl_easy_strerror(rc);
      // A URL curl cannot use will never work; waiting would not help.
      if (rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_URL_MALFORMAT) {
        return Outcome::Rejected;
      }
      return Outcome::TryAgain;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && status < 300) {
      return Outcome::Accepted;
    }
    why = "the server answered " + std::to_string(status);
    if (status >= 500 || status == 408 || status == 429 || status < 200) {
      return Outcome::TryAgain;
    }
    return Outcome::Rejected;
  }

  void Run() {
    CURL* curl = curl_easy_init();
    int pause = kFirstPauseSeconds;
    bool failing = false;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      const std::string line = NextLine();
      if (line.empty()) {
        wake_.wait(lock, [this] { return stopping_ || readOffset_ < size_; });
        continue;
      }
      lock.unlock();
      std::string why;
      const Outcome outcome = Post(curl, line, why);
      lock.lock();
      switch (outcome) {
        case Outcome::Stopped:
          break;
        case Outcome::Accepted:
          ++sent_;
          Consumed(line.size());
          if (failing) {
            failing = false;
            lock.unlock();
            Tell("frames are reaching " + shownUrl_ + " again");
            lock.lock();
          }
          pause = kFirstPauseSeconds;
          break;
        case Outcome::Rejected: {
          ++rejected_;
          Consumed(line.size());
          lock.unlock();
          Tell("a frame was refused by " + shownUrl_ + ": " + why + "; it is dropped");
          lock.lock();
          break;
        }
        case Outcome::TryAgain: {
          failing = true;
          const int now = pause;
          pause = std::min(pause * 2, kLastPauseSeconds);
          lock.unlock();
          Tell("frames could not be submitted to " + shownUrl_ + ": " + why + "; trying again in " +
               std::to_string(now) + " s");
          lock.lock();
          wake_.wait_for(lock, std::chrono::milliseconds(static_cast<long long>(now) * config_.MillisecondsPerSecond),
                         [this] { return stopping_; });
          break;
        }
      }
    }
    lock.unlock();
    curl_easy_cleanup(curl);
  }

  SubmitConfig config_;
  Report report_;
  std::string shownUrl_;
  std::string error_;
  int fd_ = -1;
  std::thread worker_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  mutable std::condition_variable drained_;
  bool stopping_ = false;
  std::uint64_t size_ = 0;
  std::uint64_t readOffset_ = 0;
  std::uint64_t waiting_ = 0;
  std::uint64_t sent_ = 0;
  std::uint64_t rejected_ = 0;
};

FrameSubmitter::FrameSubmitter(SubmitConfig config, Report report)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(report))) {}
FrameSubmitter::~FrameSubmitter() = default;
const std::string& FrameSubmitter::Error() const { return impl_->Error(); }
void FrameSubmitter::Submit(std::chrono::system_clock::time_point received, std::span<const std::uint8_t> ax25) {
  impl_->Submit(received, ax25);
}
SubmitStats FrameSubmitter::Stats() const { return impl_->Stats(); }
bool FrameSubmitter::WaitUntilSent(std::chrono::milliseconds timeout) const { return impl_->WaitUntilSent(timeout); }

}  // namespace kw::live

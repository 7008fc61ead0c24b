/*
 * Accepts what stations post: single frames as forms and whole logs as raw bodies. Each handler
 * first reads and checks the body, then normalises the station and checks its token, and then
 * hands the work to the InboxWriter, which blocks until the archive has committed it or refused
 * it. Frames are kept in memory up to 64 KiB. Logs are streamed into a private temporary file of
 * up to 256 MiB, which is deleted once the writer returns. RefuseLongForm runs before routing, so
 * a form that declares a huge length is refused before any of it is read.
 */
#include "inbox_routes.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

#include "archive_error.h"
#include "error_reply.h"
#include "live_feed.h"
#include "station_call.h"
#include "submission_form.h"
#include "utf8_text.h"

namespace kw::server {
namespace {

namespace fs = std::filesystem;

// A form of one frame is a few hundred bytes; this leaves room for any
// fields a forwarder adds.
constexpr std::size_t kLongestForm = 64 * 1024;
// A longer declared body is refused before it is read; a form between the
// two is read and thrown away, so that the answer reaches the client
// instead of a reset connection.
constexpr std::size_t kLongestFormDrained = 1024 * 1024;
// A day of a station's recording is a few megabytes.
constexpr std::size_t kLongestLog = 256 * 1024 * 1024;
// The longest log name kept; a longer one is cut.
constexpr std::size_t kLongestLogName = 128;

// Success is always 201, and it is sent only after the writer reports the frame or log stored. A
// 503 tells the station to send again later.
constexpr int kCreated = 201;
constexpr int kBadRequest = 400;
constexpr int kUnauthorized = 401;
constexpr int kForbidden = 403;
constexpr int kTooLarge = 413;
constexpr int kUnavailable = 503;

// Whether the request may write for `station`; answers it when not. The
// token is neither logged nor echoed.
bool Authorised(const std::optional<StationTokens>& tokens, const std::string& station, const httplib::Request& request,
                httplib::Response& response) {
  // With no tokens configured the inbox is open, and any station may post.
  if (!tokens) {
    return true;
  }
  // A missing header gets a 401 with a Token challenge. A token for a different station gets a 403
  // that names only the station, never the token.
  switch (tokens->Check(station, request.get_header_value("Authorization"))) {
    case TokenCheck::Allowed:
      return true;
    case TokenCheck::Missing:
      response.set_header("WWW-Authenticate", "Token");
      ReplyError(response, kUnauthorized, "a post needs its station's token: 'Authorization: Token TOKEN'");
      return false;
    case TokenCheck::OtherStation:
      ReplyError(response, kForbidden, "the token is not " + station + "'s");
      return false;
  }
  // Any value outside the three cases is refused rather than let through.
  return false;
}

// The station as the archive keeps it; nothing (and the request answered)
// when it cannot be one.
std::optional<std::string> StationOf(std::string_view given, std::string_view field, httplib::Response& response) {
  // Text that is not UTF-8 is refused with a 400 before NormalizeStation sees it.
  if (!IsUtf8(given)) {
    ReplyError(response, kBadRequest, std::string(field) + " is not UTF-8 text");
    return std::nullopt;
  }
  try {
    // The archive's reason is quoted after the field name, for example "source: …", so the station
    // can tell which input was wrong.
    return archive::NormalizeStation(given);
  } catch (const archive::ArchiveError& error) {
    ReplyError(response, kBadRequest, std::string(field) + ": " + error.Cause().Reason);
    return std::nullopt;
  }
}

// An upload's name as a log's name: its last path part, printable, not
// too long; never used as a path.
std::string LogName(const std::string& given) {
  // Only the part after the last '/' or '\' is kept: "a/b\c.log" gives "c.log", and a name with no
  // separator is kept whole.
  std::string name = given.substr(given.find_last_of("/\\") == std::string::npos ? 0 : given.find_last_of("/\\") + 1);
  std::string kept;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    // Control bytes below 0x20 and DEL are dropped; bytes 0x80 and above are kept.
    if (b >= 0x20 && b != 0x7F) {
      kept.push_back(c);
    }
  }
  if (kept.size() > kLongestLogName) {
    kept.resize(kLongestLogName);
  }
  // A name that is empty after cleaning, such as "dir/", and the dot names fall back to "upload".
  if (kept.empty() || kept == "." || kept == "..") {
    kept = "upload";
  }
  return kept;
}

// A private temporary file that is gone when this is.
class UploadFile {
 public:
  // mkostemp fills in the XXXXXX and creates the file exclusively. The path is kept only when that
  // succeeds, so a failed UploadFile has an empty path and unlinks nothing.
  UploadFile() {
    std::string pattern = (fs::temp_directory_path() / "kittiwake-upload-XXXXXX").string();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ >= 0) {
      path_ = pattern;
    }
  }
  ~UploadFile() {
    if (fd_ >= 0) {
      ::close(fd_);
      ::unlink(path_.c_str());
    }
  }
  UploadFile(const UploadFile&) = delete;
  UploadFile& operator=(const UploadFile&) = delete;

  bool Ok() const { return fd_ >= 0; }
  const fs::path& Path() const { return path_; }
  // Partial writes are continued and EINTR is retried. Any other failure returns false with errno
  // left set for the caller's message.
  bool Write(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        return false;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_ = -1;
  fs::path path_;
};

void PostFrame(InboxWriter& writer, const std::optional<StationTokens>& tokens, const httplib::Request& request,
               httplib::Response& response, const httplib::ContentReader& reader) {
  std::string body;
  bool tooLarge = false;
  // Bodies declaring more than 1 MiB were already refused by RefuseLongForm. A body that reaches
  // this point is read to its end, even past the limit, so that the 413 reaches the client.
  reader([&](const char* data, std::size_t size) {
    // With 65,000 bytes kept, a further 1,000-byte chunk goes past 65,536 and marks the form too
    // large.
    if (body.size() + size > kLongestForm) {
      tooLarge = true;  // read on, keep nothing
    } else {
      body.append(data, size);
    }
    return true;
  });
  if (tooLarge) {
    ReplyError(response, kTooLarge, "a form may be at most 64 KiB");
    return;
  }
  auto form = live::ReadSubmissionForm(body);
  if (const auto* problem = std::get_if<Problem>(&form)) {
    ReplyError(response, kBadRequest, Describe(*problem));
    return;
  }
  auto& submission = std::get<live::ReceivedSubmission>(form);
  const auto station = StationOf(submission.Source, "source", response);
  // The token is checked against the normalised station, so the station must be valid before
  // Authorised runs.
  if (!station || !Authorised(tokens, *station, request, response)) {
    return;
  }
  archive::PostedFrame frame{*station, std::move(submission.RxTime), {}};
  frame.Frame.reserve(submission.Ax25.size() + 1);
  // Stations submit the data frames of port 0 only, without that byte.
  frame.Frame.push_back(live::kDataFramePort0);
  frame.Frame.insert(frame.Frame.end(), submission.Ax25.begin(), submission.Ax25.end());
  // StoreFrame blocks until the commit. A failure, including a full queue or a timeout, becomes a
  // 503 carrying the writer's reason.
  const WriteOutcome outcome = writer.StoreFrame(std::move(frame));
  if (!outcome.Stored) {
    ReplyError(response, kUnavailable, outcome.Reason);
    return;
  }
  response.status = kCreated;
  response.set_content(R"({"stored":true})", "application/json");
}

void PostLog(InboxWriter& writer, const std::optional<StationTokens>& tokens, const httplib::Request& request,
             httplib::Response& response, const httplib::ContentReader& reader) {
  // A log's body is the raw file, so the station has to come from the query string.
  if (!request.has_param("station")) {
    ReplyError(response, kBadRequest, "station is missing: post to /api/v1/logs?station=CALL");
    return;
  }
  const auto station = StationOf(request.get_param_value("station"), "station", response);
  if (!station || !Authorised(tokens, *station, request, response)) {
    return;
  }
  // The temporary file exists before the body is read. If it cannot be created, the request is
  // answered 503 with errno's message and nothing is read.
  UploadFile upload;
  if (!upload.Ok()) {
    ReplyError(response, kUnavailable, "no room for the upload: " + std::system_category().message(errno));
    return;
  }
  std::size_t received = 0;
  bool tooLarge = false;
  bool written = true;
  // Returning false stops the read as soon as the running total passes 256 MiB.
  reader([&](const char* data, std::size_t size) {
    received += size;
    if (received > kLongestLog) {
      tooLarge = true;
      return false;
    }
    // After one failed write, later chunks are still counted but no longer written, so the failure
    // is reported once the read ends.
    written = written && upload.Write(data, size);
    return true;
  });
  if (tooLarge) {
    ReplyError(response, kTooLarge, "a log may be at most 256 MiB");
    return;
  }
  if (!written) {
    ReplyError(response, kUnavailable, "the upload could not be kept: " + std::system_category().message(errno));
    return;
  }
  // When no name is given, the empty string passes through LogName and comes out as "upload".
  const std::string name = LogName(request.has_param("name") ? request.get_param_value("name") : std::string());
  // StoreLog blocks until the import finishes, so the file is still on disk while the writer reads
  // it. It is removed when upload goes out of scope.
  const WriteOutcome outcome = writer.StoreLog(*station, upload.Path(), name);
  if (!outcome.Stored) {
    ReplyError(response, kUnavailable, outcome.Reason);
    return;
  }
  const archive::LogImportSummary& summary = outcome.Summary;
  nlohmann::json answer{{"log", summary.Log},
                        {"beacons", summary.Beacons},
                        {"new", summary.NewBeacons},
                        {"other", summary.OtherFrames},
                        {"problems", summary.Problems}};
  response.status = kCreated;
  // The log name may hold bytes that are not UTF-8, so those are replaced rather than making the
  // dump throw.
  response.set_content(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

}  // namespace

// The lambdas capture writer and tokens by reference, which is why both must outlive the server.
// The frame route is registered both with and without the trailing slash.
void AddInboxRoutes(httplib::Server& http, InboxWriter& writer, const std::optional<StationTokens>& tokens) {
  const auto frame = [&writer, &tokens](const httplib::Request& request, httplib::Response& response,
                                        const httplib::ContentReader& reader) {
    PostFrame(writer, tokens, request, response, reader);
  };
  http.Post("/api/telemetry/", frame);
  http.Post("/api/telemetry", frame);
  http.Post("/api/v1/logs", [&writer, &tokens](const httplib::Request& request, httplib::Response& response,
                                               const httplib::ContentReader& reader) {
    PostLog(writer, tokens, request, response, reader);
  });
}

// Only frame posts are checked here; logs enforce their own limit while they stream.
bool RefuseLongForm(const httplib::Request& request, httplib::Response& response) {
  if (request.method != "POST" || (request.path != "/api/telemetry/" && request.path != "/api/telemetry")) {
    return false;
  }
  const std::string length = request.get_header_value("Content-Length");
  std::uint64_t declared = 0;
  const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), declared);
  const bool number = !length.empty() && ec == std::errc{} && end == length.data() + length.size();
  // A missing length reaches the handler. "100000" is within 1 MiB, so it is read and then
  // answered 413 by PostFrame. "2000000", and text that is not a number such as "abc", are refused
  // here.
  if (length.empty() || (number && declared <= kLongestFormDrained)) {
    return false;
  }
  ReplyError(response, kTooLarge, "a form may be at most 64 KiB");
  // The unread body would otherwise be taken as the start of the next request on this connection.
  response.set_header("Connection", "close");
  return true;
}

}  // namespace kw::server

#pragma once
// The HTTP side of the submission: one form POSTed to the server's URL, and
// what the answer means for the frame. The URL is also cut down for showing
// and for keeping here, with the same parser that sends to it, so that no
// part the sender would read as credentials can slip past the cutting.

#include <cstdint>
#include <functional>
#include <string>

#include "problem.h"

namespace kw::live {

struct PostResult {
  enum class Kind : std::uint8_t {
    Accepted,  // 2xx
    Rejected,  // the server will never take it (4xx), or the URL cannot be used
    TryAgain,  // no answer, 5xx, 408 or 429
    Stopped,   // the stop check said so while it was under way
  };
  Kind What = Kind::Accepted;
  Problem Failure;  // why, unless Accepted or Stopped
};

class HttpPoster {
 public:
  HttpPoster();
  ~HttpPoster();
  HttpPoster(const HttpPoster&) = delete;
  HttpPoster& operator=(const HttpPoster&) = delete;

  // POSTs `form` (application/x-www-form-urlencoded) to `url`. `stopRequested`
  // is asked now and then while it waits, so that stopping never waits for
  // a server that hangs.
  PostResult Post(const std::string& url, const std::string& form, int timeoutMs,
                  const std::function<bool()>& stopRequested);

 private:
  void* curl_;
};

// The URL as it may be shown or logged: without user name, password, query
// or fragment, which may carry credentials.
std::string UrlForDisplay(const std::string& url);

// The URL without user name and password, for keeping in settings files.
std::string UrlWithoutCredentials(const std::string& url);

}  // namespace kw::live

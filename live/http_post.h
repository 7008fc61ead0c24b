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
    Rejected,  // the server condemned the frame itself (400, 413, 422): it will never take it
    TryAgain,  // anything else: no answer, a redirect, a refusal of the station or the URL, 5xx
    Stopped,   // the stop check said so while it was under way
  };
  Kind What = Kind::Accepted;
  Problem Failure;  // why, unless Accepted or Stopped ("the server answered 404 Not Found")
  long Status = 0;  // the HTTP status, 0 when there was no answer
  // What the user can do about it ("check the submission URL"), where
  // there is something; worth saying once, not for every frame.
  std::string Fix;
};

class HttpPoster {
 public:
  HttpPoster();
  ~HttpPoster();
  HttpPoster(const HttpPoster&) = delete;
  HttpPoster& operator=(const HttpPoster&) = delete;

  // POSTs `form` (application/x-www-form-urlencoded) to `url`, with
  // "Authorization: Token TOKEN" when `token` is not empty. `stopRequested`
  // is asked now and then while it waits, so that stopping never waits for
  // a server that hangs.
  PostResult Post(const std::string& url, const std::string& form, int timeoutMs,
                  const std::function<bool()>& stopRequested, const std::string& token = {});

 private:
  void* curl_;
};

// The URL as it may be shown or logged: without user name, password, query
// or fragment, which may carry credentials.
std::string UrlForDisplay(const std::string& url);

// The URL as it may be kept in a settings file: without user name,
// password, query or fragment. A query often carries an access key
// ("?key=..."), which is as secret as a password.
std::string UrlWithoutCredentials(const std::string& url);

}  // namespace kw::live

/*
 * Posts one form to a URL with libcurl and sorts the outcome into Accepted, Rejected, TryAgain or
 * Stopped, with a Problem for the user and a fix to suggest. Status codes are looked up in
 * kAnswers, and codes missing from it fall back by range. UrlWithout parses a URL with curl's URL
 * API and drops its credentials, query and fragment, so that messages never show them. An
 * HttpPoster keeps one easy handle and resets it at the start of each Post.
 */
#include "http_post.h"

#include <curl/curl.h>

#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kw::live {
namespace {

void CurlGlobalInit() {
  static std::once_flag once;
  // curl_global_init must not run concurrently with other curl calls; call_once runs it once,
  // whichever of HttpPoster or UrlWithout needs curl first.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Returning size * count tells curl that the whole chunk was taken; the answer's body is ignored.
std::size_t DiscardBody(char* /*data*/, std::size_t size, std::size_t count, void* /*user*/) { return size * count; }

int Progress(void* stopRequested, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // Called by curl during the transfer; a nonzero return aborts it with CURLE_ABORTED_BY_CALLBACK,
  // which Post turns into Stopped.
  return (*static_cast<const std::function<bool()>*>(stopRequested))() ? 1 : 0;
}

// `url` with the given parts left out, or nothing when it cannot be parsed.
std::optional<std::string> UrlWithout(const std::string& url, std::initializer_list<CURLUPart> parts) {
  CurlGlobalInit();
  CURLU* handle = curl_url();
  std::optional<std::string> result;
  if (handle != nullptr && curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    for (const CURLUPart part : parts) {
      // Setting a part to nullptr clears it. A URL curl cannot parse gives nullopt.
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

// What an answer means for the frame and for the user, worded once.
struct Answer {
  long Status;
  const char* Phrase;
  PostResult::Kind What;
  const char* Fix;
};

constexpr const char* kCheckUrl = "check the submission URL";
constexpr const char* kCheckAccess = "check the user name, password or key in the submission URL";
constexpr const char* kCheckFields = "check the NORAD number, call sign and position";
constexpr const char* kServerFault = "the fault is the server's; the frames wait until it takes them";

// A redirect, a refusal of the station or a missing page says nothing
// about the frame: it waits in the queue until the URL or the server is
// put right. Only 400, 413 and 422 condemn the frame itself.
constexpr Answer kAnswers[] = {
    {301, "Moved Permanently", PostResult::Kind::TryAgain, kCheckUrl},
    {302, "Found", PostResult::Kind::TryAgain, kCheckUrl},
    {303, "See Other", PostResult::Kind::TryAgain, kCheckUrl},
    {307, "Temporary Redirect", PostResult::Kind::TryAgain, kCheckUrl},
    {308, "Permanent Redirect", PostResult::Kind::TryAgain, kCheckUrl},
    {400, "Bad Request", PostResult::Kind::Rejected, kCheckFields},
    {401, "Unauthorized", PostResult::Kind::TryAgain, kCheckAccess},
    {403, "Forbidden", PostResult::Kind::TryAgain, kCheckAccess},
    {404, "Not Found", PostResult::Kind::TryAgain, kCheckUrl},
    {405, "Method Not Allowed", PostResult::Kind::TryAgain, kCheckUrl},
    {408, "Request Timeout", PostResult::Kind::TryAgain, ""},
    {413, "Content Too Large", PostResult::Kind::Rejected, "the frame is too large for the server"},
    {422, "Unprocessable Content", PostResult::Kind::Rejected, kCheckFields},
    {429, "Too Many Requests", PostResult::Kind::TryAgain, ""},
    {500, "Internal Server Error", PostResult::Kind::TryAgain, kServerFault},
    {502, "Bad Gateway", PostResult::Kind::TryAgain, kServerFault},
    {503, "Service Unavailable", PostResult::Kind::TryAgain, kServerFault},
    {504, "Gateway Timeout", PostResult::Kind::TryAgain, kServerFault},
};

Answer AnswerTo(long status) {
  for (const Answer& answer : kAnswers) {
    if (answer.Status == status) {
      return answer;
    }
  }
  // Codes missing from the table fall back by range: 418 becomes TryAgain with kCheckUrl, 599 gets
  // kServerFault, and a code under 300 gets no fix.
  if (status >= 300 && status < 500) {
    return {status, "", PostResult::Kind::TryAgain, kCheckUrl};
  }
  return {status, "", PostResult::Kind::TryAgain, status >= 500 ? kServerFault : ""};
}

}  // namespace

HttpPoster::HttpPoster() {
  CurlGlobalInit();
  curl_ = curl_easy_init();
}

HttpPoster::~HttpPoster() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

PostResult HttpPoster::Post(const std::string& url, const std::string& form, int timeoutMs,
                            const std::function<bool()>& stopRequested, const std::string& token) {
  auto* curl = static_cast<CURL*>(curl_);
  const std::string shown = UrlForDisplay(url);
  // The reset drops every option from the previous Post, such as an Authorization header list that
  // has since been freed.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // The URL is the user's, but no redirect or odd scheme should turn a
  // submission into a file read or a request elsewhere.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, form.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
  // One limit covers both connecting and the whole transfer.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DiscardBody);
  // The transfer-info callback is only called when progress is switched on.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  // The address of the caller's std::function, which stays alive until Post returns.
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stopRequested);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "kittiwake");
  // The list is freed when this returns, whichever way.
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      token.empty() ? nullptr : curl_slist_append(nullptr, ("Authorization: Token " + token).c_str()),
      &curl_slist_free_all);
  if (headers) {
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  }
  const CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_ABORTED_BY_CALLBACK) {
    return {PostResult::Kind::Stopped, {}, 0, {}};
  }
  if (rc != CURLE_OK) {
    // Waiting does not mend a URL curl cannot use, but the frames are not
    // to blame either: they wait for a corrected URL.
    const bool badUrl = rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_URL_MALFORMAT;
    return {PostResult::Kind::TryAgain, Problem::Said(shown, Action::Send, curl_easy_strerror(rc)), 0,
            badUrl ? kCheckUrl : ""};
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // Any 2xx counts as accepted, whatever the body says.
  if (status >= 200 && status < 300) {
    return {PostResult::Kind::Accepted, {}, status, {}};
  }
  const Answer answer = AnswerTo(status);
  std::string said = "the server answered " + std::to_string(status);
  if (*answer.Phrase != '\0') {
    said += std::string(" ") + answer.Phrase;
  }
  std::string fix = answer.Fix;
  char* location = nullptr;
  // For a 3xx the target is added to the fix, shown through UrlForDisplay, so it carries no
  // credentials.
  if (status >= 300 && status < 400 && curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
      location != nullptr) {
    fix += " (the server points to " + UrlForDisplay(location) + ")";
  }
  return {answer.What, Problem::Said(shown, Action::Send, std::move(said)), status, std::move(fix)};
}

// Unlike UrlWithoutCredentials, an unparsable URL gives placeholder text instead of an empty
// string.
std::string UrlForDisplay(const std::string& url) {
  return UrlWithout(url, {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY, CURLUPART_FRAGMENT})
      .value_or("(unreadable URL)");
}

std::string UrlWithoutCredentials(const std::string& url) {
  return UrlWithout(url, {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY, CURLUPART_FRAGMENT})
      .value_or("");
}

}  // namespace kw::live

#include "http_post.h"

#include <curl/curl.h>

#include <initializer_list>
#include <mutex>
#include <optional>

namespace kw::live {
namespace {

void CurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t DiscardBody(char* /*data*/, std::size_t size, std::size_t count, void* /*user*/) { return size * count; }

int Progress(void* stopRequested, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return (*static_cast<const std::function<bool()>*>(stopRequested))() ? 1 : 0;
}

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

HttpPoster::HttpPoster() {
  CurlGlobalInit();
  curl_ = curl_easy_init();
}

HttpPoster::~HttpPoster() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

PostResult HttpPoster::Post(const std::string& url, const std::string& form, int timeoutMs,
                            const std::function<bool()>& stopRequested) {
  auto* curl = static_cast<CURL*>(curl_);
  const std::string shown = UrlForDisplay(url);
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // The URL is the user's, but no redirect or odd scheme should turn a
  // submission into a file read or a request elsewhere.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, form.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DiscardBody);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stopRequested);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "kittiwake");
  const CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_ABORTED_BY_CALLBACK) {
    return {PostResult::Kind::Stopped, {}};
  }
  if (rc != CURLE_OK) {
    Problem failure = Problem::Said(shown, Action::Send, curl_easy_strerror(rc));
    // A URL curl cannot use will never work; waiting would not help.
    if (rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_URL_MALFORMAT) {
      return {PostResult::Kind::Rejected, std::move(failure)};
    }
    return {PostResult::Kind::TryAgain, std::move(failure)};
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 200 && status < 300) {
    return {PostResult::Kind::Accepted, {}};
  }
  Problem failure = Problem::Said(shown, Action::Send, "the server answered " + std::to_string(status));
  if (status >= 500 || status == 408 || status == 429 || status < 200) {
    return {PostResult::Kind::TryAgain, std::move(failure)};
  }
  return {PostResult::Kind::Rejected, std::move(failure)};
}

std::string UrlForDisplay(const std::string& url) {
  return UrlWithout(url, {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY, CURLUPART_FRAGMENT})
      .value_or("(unreadable URL)");
}

std::string UrlWithoutCredentials(const std::string& url) {
  return UrlWithout(url, {CURLUPART_USER, CURLUPART_PASSWORD}).value_or("");
}

}  // namespace kw::live

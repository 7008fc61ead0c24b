#include "page_routes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "error_reply.h"
#include "unique_fd.h"

namespace kw::server {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kIndex = "index.html";

struct FileType {
  std::string_view Extension;
  std::string_view ContentType;
};

// Only files of these kinds are handed out: the page's own and its chart
// library's. Anything else in the folder (a backup, a note) stays private.
constexpr std::array kFileTypes{
    FileType{".html", "text/html; charset=utf-8"},
    FileType{".js", "text/javascript; charset=utf-8"},
    FileType{".css", "text/css; charset=utf-8"},
    FileType{".LICENSE", "text/plain; charset=utf-8"},
};

// One name directly in the web root: no folder, and no leading dot, so
// neither ".." nor a hidden file can be asked for. The path reaches the
// handler already percent-decoded, so "%2e%2e%2f" is held to this as well.
constexpr std::string_view kFilePattern = R"(/([A-Za-z0-9][A-Za-z0-9._-]*))";

// The page changes with every release under the same names: browsers keep
// it but ask each time whether it is still the same (the ETag answers that
// cheaply), so an upgrade is seen at the next load.
constexpr std::string_view kCacheControl = "no-cache";

// The page loads nothing from elsewhere, and no other site may frame it.
// Styles set by the chart library from script need 'unsafe-inline' for
// style attributes only; no inline script is allowed.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; object-src 'none'; "
    "base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

std::optional<std::string_view> ContentType(std::string_view name) {
  for (const FileType& type : kFileTypes) {
    if (name.size() > type.Extension.size() && name.ends_with(type.Extension)) {
      return type.ContentType;
    }
  }
  return std::nullopt;
}

// A validator from what changes when the file is replaced: size and time of
// the last change, to the nanosecond.
std::string EntityTag(const struct stat& info) {
  std::string tag = "\"";
  tag += std::to_string(info.st_size);
  tag += '-';
  tag += std::to_string(info.st_mtim.tv_sec);
  tag += '.';
  tag += std::to_string(info.st_mtim.tv_nsec);
  tag += '"';
  return tag;
}

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> ReadAll(int fd, std::size_t size) {
  std::string content(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, content.data() + done, size - done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return std::nullopt;
    }
    done += static_cast<std::size_t>(got);
  }
  return content;
}

void ServeFile(const fs::path& root, const std::string& name, const httplib::Request& request,
               httplib::Response& response) {
  const std::optional<std::string_view> type = ContentType(name);
  // O_NOFOLLOW: a symbolic link in the web root could lead anywhere, so only
  // a regular file itself is served; checked on the open file, so nothing
  // can be swapped in between. O_NONBLOCK: a FIFO put there would otherwise
  // hold the request's thread until something wrote to it.
  UniqueFd fd(type ? ::open((root / name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1);
  struct stat info {};
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    ReplyError(response, 404, name == kIndex ? "the page is not installed on this server" : "no such file: /" + name);
    return;
  }
  const std::string tag = EntityTag(info);
  response.set_header("Cache-Control", std::string(kCacheControl));
  response.set_header("ETag", tag);
  response.set_header("X-Content-Type-Options", "nosniff");
  if (name.ends_with(".html")) {
    response.set_header("Content-Security-Policy", std::string(kContentSecurityPolicy));
  }
  if (request.get_header_value("If-None-Match") == tag) {
    response.status = 304;
    return;
  }
  std::optional<std::string> content = ReadAll(fd.Get(), static_cast<std::size_t>(info.st_size));
  if (!content) {
    ReplyError(response, 500, "the page's file /" + name + " cannot be read");
    return;
  }
  response.status = 200;
  response.set_content(*content, std::string(*type));
}

}  // namespace

void AddPageRoutes(httplib::Server& http, const ServerContext& context) {
  const fs::path root = context.WebRoot;
  http.Get("/", [root](const httplib::Request& request, httplib::Response& response) {
    ServeFile(root, std::string(kIndex), request, response);
  });
  http.Get(std::string(kFilePattern), [root](const httplib::Request& request, httplib::Response& response) {
    ServeFile(root, request.matches[1].str(), request, response);
  });
}

}  // namespace kw::server

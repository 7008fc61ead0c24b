/*
 * Turns the --db text into a database kind, a target and a display name, and removes passwords
 * from URIs. PostgreSQL is chosen by scheme prefix, SQLite by "sqlite:" or by default for text
 * that is not URL-like, and other schemes are refused. A PostgreSQL location's Display goes
 * through WithoutPassword, so messages show no password.
 */
#include "archive_location.h"

#include "archive_error.h"

namespace kw::archive {

std::string WithoutPassword(std::string_view uri) {
  const std::size_t scheme = uri.find("://");
  // Text without "://" is returned as given.
  if (scheme == std::string_view::npos) {
    return std::string(uri);
  }
  const std::size_t authorityBegin = scheme + 3;
  std::size_t authorityEnd = uri.find_first_of("/?#", authorityBegin);
  if (authorityEnd == std::string_view::npos) {
    authorityEnd = uri.size();
  }
  std::string out(uri.substr(0, authorityBegin));
  std::string_view authority = uri.substr(authorityBegin, authorityEnd - authorityBegin);
  // The last '@' separates user info from host, so an '@' inside the password stays on the user
  // side; "u:p@h" becomes "u@h".
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view user = authority.substr(0, at);
    user = user.substr(0, user.find(':'));
    out += user;
    out += authority.substr(at);
  } else {
    out += authority;
  }

  std::string_view rest = uri.substr(authorityEnd);
  const std::size_t query = rest.find('?');
  if (query == std::string_view::npos) {
    out += rest;
    return out;
  }
  out += rest.substr(0, query);
  std::string_view params = rest.substr(query + 1);
  std::string kept;
  // Each '&'-separated parameter is kept unless it starts with "password=":
  // "?sslmode=require&password=x" becomes "?sslmode=require", and no '?' is left when none remain.
  while (!params.empty()) {
    const std::size_t amp = params.find('&');
    const std::string_view param = params.substr(0, amp);
    if (!param.starts_with("password=")) {
      kept += kept.empty() ? "" : "&";
      kept += param;
    }
    params = amp == std::string_view::npos ? std::string_view{} : params.substr(amp + 1);
  }
  if (!kept.empty()) {
    out += "?" + kept;
  }
  return out;
}

ArchiveLocation ParseArchiveLocation(std::string_view text) {
  if (text.empty()) {
    throw ArchiveError(Problem::Said({}, Action::None, "--db needs a file path or a postgresql:// URL"));
  }
  if (text.starts_with("postgresql://") || text.starts_with("postgres://")) {
    return {ArchiveLocation::Database::Postgres, std::string(text), WithoutPassword(text)};
  }
  if (text.starts_with("sqlite:")) {
    std::string_view path = text.substr(7);
    if (path.starts_with("//")) {  // sqlite:///abs/path
      path.remove_prefix(2);
    }
    if (path.empty()) {
      throw ArchiveError(Problem::Said({}, Action::None, "--db sqlite: needs a file path"));
    }
    return {ArchiveLocation::Database::Sqlite, std::string(path), std::string(path)};
  }
  const std::size_t scheme = text.find("://");
  if (scheme != std::string_view::npos && scheme > 0 && text.substr(0, scheme).find('/') == std::string_view::npos) {
    throw ArchiveError(Labelled(WithoutPassword(text), "not a database this program knows (sqlite: or postgresql://)"));
  }
  // Anything else is a SQLite file path, used as both target and display.
  return {ArchiveLocation::Database::Sqlite, std::string(text), std::string(text)};
}

}  // namespace kw::archive

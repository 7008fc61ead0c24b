#pragma once
// The archive's one way of reporting failure. Every function of the archive
// library throws ArchiveError with a message that names what failed; the
// program and the window catch it in one place each and show the message.

#include <stdexcept>
#include <string>

namespace kw::archive {

enum class ErrorKind {
  General,
  Locked,      // another import holds the archive and did not let go in time
  NotArchive,  // the file or database is something else, or damaged
  Connection,  // the server could not be reached or refused the login
  Unreadable,  // a log could not be read
};

class ArchiveError : public std::runtime_error {
 public:
  ArchiveError(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  explicit ArchiveError(const std::string& message) : ArchiveError(ErrorKind::General, message) {}

  ErrorKind Kind() const { return kind_; }

 private:
  ErrorKind kind_;
};

}  // namespace kw::archive

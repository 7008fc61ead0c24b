#pragma once
// The archive's one way of reporting failure. Every function of the archive
// library throws ArchiveError, so that an import's transaction unwinds; it
// carries the failure as a Problem (problem.h), and what() is that
// Problem's Describe(). The program and the window catch it in one place
// each, show Describe() and decide by Kind(), never by the text.

#include <stdexcept>
#include <string>

#include "problem.h"

namespace kw::archive {

enum class ErrorKind {
  General,
  Locked,      // another import holds the archive and did not let go in time
  NotArchive,  // the file or database is something else, or damaged
  Connection,  // the server could not be reached or refused the login
  Unreadable,  // a log could not be read
  Denied,      // the server's role lacks privileges on the archive's tables
};

class ArchiveError : public std::runtime_error {
 public:
  ArchiveError(ErrorKind kind, Problem cause);
  explicit ArchiveError(Problem cause) : ArchiveError(ErrorKind::General, std::move(cause)) {}

  ErrorKind Kind() const { return kind_; }
  const Problem& Cause() const { return cause_; }

 private:
  ErrorKind kind_;
  Problem cause_;
};

// "SUBJECT: REASON", the form of what a database says about itself
// ("a.sqlite: database is locked"). Problem words a statement about its
// subject with a blank between them, so the colon goes with the subject.
Problem Labelled(std::string subject, std::string reason);

}  // namespace kw::archive

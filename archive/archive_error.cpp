/*
 * Builds ArchiveError with what() set from the cause's description, and words a database's message
 * as subject-colon-reason.
 */
#include "archive_error.h"

namespace kw::archive {

ArchiveError::ArchiveError(ErrorKind kind, Problem cause)
    : std::runtime_error(Describe(cause)), kind_(kind), cause_(std::move(cause)) {}

Problem Labelled(std::string subject, std::string reason) {
  return Problem::Said(std::move(subject) + ":", Action::None, std::move(reason));
}

}  // namespace kw::archive

/*
 * Turns a Problem into the one sentence front ends show: the subject, the wording of its action,
 * then the reason, with empty text when nothing failed.
 */
#include "problem.h"

namespace kw {

std::string Describe(const Problem& problem) {
  if (problem.Ok()) {
    return {};
  }
  // Our own reason wins over the system's; an empty Reason falls back to the error code's message.
  const std::string why = problem.Reason.empty() ? problem.Code.message() : problem.Reason;
  const char* done = nullptr;
  switch (problem.What) {
    case Action::None:
      return problem.Subject.empty() ? why : problem.Subject + " " + why;
    case Action::Read:
      done = " could not be read: ";
      break;
    case Action::Write:
      done = " could not be written: ";
      break;
    case Action::Open:
      done = " could not be opened: ";
      break;
    case Action::Send:
      done = " could not be sent: ";
      break;
    case Action::Save:
      done = " could not be saved: ";
      break;
  }
  return problem.Subject + done + why;
}

}  // namespace kw

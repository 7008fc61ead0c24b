#pragma once
// The one shape of a failure, in every layer: what it happened to and why,
// worded here and nowhere else.
//
//   {"pass.kss", Action::Read, ENOENT}          pass.kss could not be read: No such file or directory
//   {"submission queue q", Action::Open, {}, "it is in use by another program"}
//                                               submission queue q could not be opened: it is in use ...
//   {"a.sqlite", Action::None, {}, "is not a kittiwake archive"}
//                                               a.sqlite is not a kittiwake archive
//   {"pics/pass.bmp", Action::Save, ENOENT}     pics/pass.bmp could not be saved: No such file ...
//
// Functions that can fail return a Problem (Ok() when all went well) or a
// result that holds one; the archive, whose transactions unwind, throws
// one inside ArchiveError. Front ends show Describe() and decide nothing
// by its text.

#include <cstdint>
#include <string>
#include <system_error>

namespace kw {

enum class Action : std::uint8_t {
  None,  // the reason is a statement about the subject ("is not a kittiwake archive")
  Read,
  Write,
  Open,
  Send,
  Save,  // the window's picture, in the words its users know
};

struct Problem {
  std::string Subject;  // a path, a source ("127.0.0.1:8001"), "submission queue PATH"
  Action What = Action::None;
  std::error_code Code;  // the system's reason, or
  std::string Reason;    // ours, where the system gave none (Code is then empty)

  bool Ok() const { return !Code && Reason.empty(); }

  static Problem System(std::string subject, Action what, int error) {
    return {std::move(subject), what, std::error_code(error, std::generic_category()), {}};
  }
  static Problem Said(std::string subject, Action what, std::string reason) {
    return {std::move(subject), what, {}, std::move(reason)};
  }
};

// "SUBJECT could not be read: REASON", or "SUBJECT REASON" for Action::None;
// empty for a Problem that is Ok().
std::string Describe(const Problem& problem);

}  // namespace kw

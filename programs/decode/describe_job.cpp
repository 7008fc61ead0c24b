#include "describe_job.h"

#include <cerrno>

#include "json_description.h"
#include "kaitai_description.h"
#include "problem.h"
#include "xtce_description.h"

namespace kw::cli {

ExitStatus WriteDescription(const std::string& format, std::ostream& out, std::ostream& err) {
  const std::string text = format == "ksy"    ? describe::KaitaiDescription()
                           : format == "xtce" ? describe::XtceDescription()
                                              : describe::JsonDescription();
  errno = 0;
  out << text << std::flush;
  if (!out) {
    // A full disk or a closed pipe: the description is not all there.
    err << "kittiwake-decode: " << Describe(Problem::System("standard output", Action::Write, errno != 0 ? errno : EIO))
        << "\n";
    return ExitStatus::Failure;
  }
  return ExitStatus::Success;
}

}  // namespace kw::cli

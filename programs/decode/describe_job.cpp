/*
 * Writes the beacon's description in the chosen format to `out`, after reading the optional limits
 * file whose model is handed to the xtce and json forms (the ksy form takes none).
 */
#include "describe_job.h"

#include <cerrno>

#include "json_description.h"
#include "kaitai_description.h"
#include "limits_file.h"
#include "problem.h"
#include "xtce_description.h"

namespace kw::cli {

ExitStatus WriteDescription(const std::string& format, const std::optional<std::string>& limitsPath, std::ostream& out,
                            std::ostream& err) {
  std::optional<limits::LimitModel> model;
  if (limitsPath) {
    auto read = limits::ReadLimitsFile(*limitsPath);
    if (const auto* problem = std::get_if<Problem>(&read)) {
      err << "kittiwake-decode: " << Describe(*problem) << "\n";
      return ExitStatus::Failure;
    }
    model = std::move(std::get<limits::LimitModel>(read));
  }
  const limits::LimitModel* given = model ? &*model : nullptr;
  // Any format other than ksy or xtce falls through to JSON.
  const std::string text = format == "ksy"    ? describe::KaitaiDescription()
                           : format == "xtce" ? describe::XtceDescription(given)
                                              : describe::JsonDescription(given);
  // Cleared so that a failed write reports the stream's own errno when it set one, and EIO when it
  // did not.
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

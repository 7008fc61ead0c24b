/*
 * Prints each kept read problem, then one summary line for the bad lines beyond those kept; for
 * example, 3 messages and 10 bad lines add "... and 7 more".
 */
#include "read_problems.h"

#include <ostream>

namespace kw::cli {

void PrintReadProblems(std::ostream& err, std::string_view prefix, std::span<const std::string> problems,
                       std::uint64_t badLines) {
  for (const std::string& problem : problems) {
    err << prefix << problem << "\n";
  }
  if (badLines > problems.size()) {
    err << prefix << "... and " << badLines - problems.size() << " more lines that are not frame lines\n";
  }
}

}  // namespace kw::cli

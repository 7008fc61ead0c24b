#include "serve_command.h"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>

#include "mission_server.h"
#include "shutdown_signals.h"

namespace kw::archive {
namespace {

namespace fs = std::filesystem;

// The installed page when this program is the installed one, else the page
// the build made beside it (where the build defines one).
fs::path DefaultWebRoot() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error && self.parent_path() == fs::path(KW_INSTALL_BINDIR)) {
    return KW_WEB_ROOT_INSTALLED;
  }
#ifdef KW_WEB_ROOT_BUILD
  return KW_WEB_ROOT_BUILD;
#else
  return KW_WEB_ROOT_INSTALLED;
#endif
}

// Every open connection holds a descriptor; the soft limit is often far
// below what the system allows the process.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

cli::ExitStatus Serve(const ArchiveOptions& options, const ArchiveLocation& location, std::ostream& err) {
  // Before any thread starts, so that every thread inherits the blocked
  // signals.
  server::ShutdownSignals signals;
  RaiseDescriptorLimit();

  server::ServerContext context{location, options.WebRoot ? fs::path(*options.WebRoot) : DefaultWebRoot()};
  server::MissionServer mission(context);
  if (const Problem failed = mission.Bind(*server::ParseListenAddress(options.Listen)); !failed.Ok()) {
    err << "kittiwake-archive: " << Describe(failed) << '\n';
    return cli::ExitStatus::Failure;
  }
  err << "kittiwake-archive: serving " << location.Display << " on " << server::BaseUrl(mission.Address())
      << " (inbox open to every station)\n"
      << std::flush;
  signals.OnSignal([&mission] { mission.Stop(); });
  const Problem failed = mission.Run();
  signals.Finish();
  if (!failed.Ok()) {
    err << "kittiwake-archive: " << Describe(failed) << '\n';
    return cli::ExitStatus::Failure;
  }
  return cli::ExitStatus::Success;
}

}  // namespace kw::archive

#include "serve_command.h"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>

#include "archive.h"
#include "mission_server.h"
#include "shutdown_signals.h"

namespace kw::archive {
namespace {

namespace fs = std::filesystem;

// The installed page when this program runs from an installed place (the
// page lies beside it, under ../share, whatever the prefix the package was
// installed with), else the page the build made (where the build defines
// one).
fs::path DefaultWebRoot() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    fs::path installed = self.parent_path().parent_path() / KW_INSTALL_WEB_ROOT;
    if (fs::is_directory(installed, error)) {
      return installed;
    }
  }
#ifdef KW_WEB_ROOT_BUILD
  return KW_WEB_ROOT_BUILD;
#else
  return fs::path(KW_INSTALL_PREFIX) / KW_INSTALL_WEB_ROOT;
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

  std::optional<server::StationTokens> tokens;
  if (options.TokensPath) {
    auto read = server::StationTokens::Read(*options.TokensPath);
    if (const auto* problem = std::get_if<Problem>(&read)) {
      err << "kittiwake-archive: " << Describe(*problem) << '\n';
      return cli::ExitStatus::Failure;
    }
    tokens = std::move(std::get<server::StationTokens>(read));
  }

  // The archive is made at once (an empty import), so that readers find
  // one before the first post, and one that cannot be used is said now.
  std::unique_ptr<Archive> archive;
  try {
    archive = Archive::Open(location, Archive::Access::Import, options.LockWait);
    archive->BeginImport()->Commit();
  } catch (const ArchiveError& error) {
    err << "kittiwake-archive: " << Describe(error.Cause()) << '\n';
    return cli::ExitStatus::Failure;
  }

  server::ServerContext context{location, options.WebRoot ? fs::path(*options.WebRoot) : DefaultWebRoot()};
  const std::string inbox =
      tokens ? "inbox for " + std::to_string(tokens->Stations()) + " stations of " + *options.TokensPath
             : std::string("inbox open to every station");
  server::MissionServer mission(context, std::move(archive), std::move(tokens));
  if (const Problem failed = mission.Bind(*server::ParseListenAddress(options.Listen)); !failed.Ok()) {
    err << "kittiwake-archive: " << Describe(failed) << '\n';
    return cli::ExitStatus::Failure;
  }
  err << "kittiwake-archive: serving " << location.Display << " on " << server::BaseUrl(mission.Address()) << " ("
      << inbox << ")\n"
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

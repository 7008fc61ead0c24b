#pragma once
#include <filesystem>

#include "archive_location.h"
namespace kw::server {
struct ServerContext {
  archive::ArchiveLocation Archive;  // the archive served; each part opens its own connections
  std::filesystem::path WebRoot;     // the page's files (index.html, app.js, app.css, uPlot's files)
};
}  // namespace kw::server

#pragma once
// A pass digest worded for people (text, Markdown) or for programs (JSON).

#include <string>
#include <vector>

#include "archive_limits.h"
#include "pass_digest.h"
#include "pass_list.h"

namespace kw::archive {

enum class ReportFormat { Text, Markdown, Json };

std::string DigestReport(const PassDigest& digest, ReportFormat format);

// The alarms of a history, as `kittiwake-archive alarms` shows them.
std::string AlarmReport(const std::vector<AlarmEpisode>& alarms, ReportFormat format);

// The list of passes, as `kittiwake-archive passes` shows it.
std::string PassListReport(const std::vector<Pass>& passes, ReportFormat format);

}  // namespace kw::archive

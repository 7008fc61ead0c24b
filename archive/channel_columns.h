#pragma once
// The names of the channel columns of the archive's beacon table: the core's
// column names (core/channel_names.h), which are part of the stored format
// (dashboards query them by name).

#include <string>
#include <string_view>

#include "channel_names.h"

namespace kw::archive {

using kw::kChannelColumns;

// ", p.beacon_valid, p.sw_vers_id, ..." for a column list after others.
std::string ChannelColumnList(std::string_view prefix);

}  // namespace kw::archive

#pragma once
// The names of the channel columns of the archive's beacon table. They are
// part of the stored format (dashboards query them by name), so they are
// written out here once and never derived from the captions, which may be
// reworded for the window.

#include <array>
#include <string>
#include <string_view>

#include "channel_table.h"

namespace kw::archive {

extern const std::array<std::string_view, kChannelCount> kChannelColumns;

// ", p.beacon_valid, p.sw_vers_id, ..." for a column list after others.
std::string ChannelColumnList(std::string_view prefix);

}  // namespace kw::archive

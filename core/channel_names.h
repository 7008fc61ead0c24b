#pragma once
// The channels' column names: the stored format's names for them (the
// archive's beacon table, a limits file), written out here once and never
// derived from the captions, which may be reworded for the window.

#include <array>
#include <optional>
#include <string_view>

#include "channel_table.h"

namespace kw {

extern const std::array<std::string_view, kChannelCount> kChannelColumns;

// The channel a user names by its caption ("Solar Volt") or its column name
// ("solar_volt"), both exactly as written; nothing for any other text.
std::optional<int> ChannelNamed(std::string_view name);

}  // namespace kw

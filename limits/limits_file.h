#pragma once
// The limits file: TOML written by hand, read into a LimitModel or refused
// as a whole with the file, the line and the reason ("limits.toml:12: red_low
// 3.7 is above yellow_low 3.6: red lies outside yellow"). Its shape is
// documented in samples/limits.toml and docs/limits.md.

#include <string>
#include <string_view>
#include <variant>

#include "limit_model.h"
#include "problem.h"

namespace kw::limits {

// The file at `path`, or why it cannot be used (could not be read, or the
// first thing in it that is wrong).
std::variant<LimitModel, Problem> ReadLimitsFile(const std::string& path);

// The same for text already read; `name` stands for the file in messages.
std::variant<LimitModel, Problem> ParseLimits(std::string_view text, const std::string& name);

}  // namespace kw::limits

#pragma once
// The beacon as JSON, for tools of the team's own: every channel with its
// names, unit, raw field and calibration steps.

#include <string>

namespace kw::describe {

std::string JsonDescription();

}  // namespace kw::describe

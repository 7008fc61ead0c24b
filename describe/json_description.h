#pragma once
// The beacon as JSON, for tools of the team's own: every channel with its
// names, unit, raw field and calibration steps, and the limits when given.

#include <string>

#include "limit_model.h"

namespace kw::describe {

std::string JsonDescription(const limits::LimitModel* limits = nullptr);

}  // namespace kw::describe

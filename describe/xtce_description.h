#pragma once
// The beacon as an XTCE 1.2 SpaceSystem: a parameter per channel with its
// raw encoding, unit and calibration, and the beacon as a container that
// places them. With limits, each bounded channel's type carries them as its
// default alarm and, for the limit sets, as context alarms.

#include <string>

#include "limit_model.h"

namespace kw::describe {

std::string XtceDescription(const limits::LimitModel* limits = nullptr);

}  // namespace kw::describe

#pragma once
// The beacon as an XTCE 1.2 SpaceSystem: a parameter per channel with its
// raw encoding, unit and calibration, and the beacon as a container that
// places them.

#include <string>

namespace kw::describe {

std::string XtceDescription();

}  // namespace kw::describe

#pragma once
// Only the "why" of a Problem, for the sentences of live reception that name
// their subject their own way ("could not connect to HOST: REASON"). Worded
// by Describe, so the reason's text still comes from one place.

#include <string>

#include "problem.h"

namespace kw::live {

inline std::string ReasonOf(const Problem& problem) {
  return Describe(Problem{{}, Action::None, problem.Code, problem.Reason});
}

}  // namespace kw::live

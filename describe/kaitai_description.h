#pragma once
// The beacon as a Kaitai Struct description (.ksy): the 42 raw fields at
// their places and, as instances, the engineering values the decoder gives.

#include <string>

namespace kw::describe {

std::string KaitaiDescription();

}  // namespace kw::describe

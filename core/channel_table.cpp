/*
 * Gives bounds-checked access to the channel table and text names for groups and display formats.
 */
#include "channel_table.h"

#include <stdexcept>

namespace kw {

const ChannelInfo& Channel(int index) {
  // Negative or too-large indices throw instead of reading past the table.
  if (index < 0 || index >= kChannelCount) {
    throw std::out_of_range("channel index out of range");
  }
  return kChannelTable[static_cast<std::size_t>(index)];
}

std::string_view GroupName(ChannelGroup group) {
  switch (group) {
    case ChannelGroup::CDH:
      return "CDH";
    case ChannelGroup::EPS:
      return "EPS";
    case ChannelGroup::COM:
      return "COM";
  }
  // Only a value outside the enumerators gets here, and it gets an empty name.
  return {};
}

std::string_view DisplayName(DisplayFormat display) {
  switch (display) {
    case DisplayFormat::Fixed2:
      return "fixed2";
    case DisplayFormat::Boolean:
      return "boolean";
    case DisplayFormat::Plain:
      break;
  }
  return "plain";
}

}  // namespace kw

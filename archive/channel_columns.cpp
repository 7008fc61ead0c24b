/*
 * Joins the channel column names, each with the prefix and a comma before it, into one SQL list.
 */
#include "channel_columns.h"

namespace kw::archive {

std::string ChannelColumnList(std::string_view prefix) {
  std::string list;
  for (const std::string_view column : kChannelColumns) {
    list += ", ";
    list += prefix;
    list += column;
  }
  return list;
}

}  // namespace kw::archive

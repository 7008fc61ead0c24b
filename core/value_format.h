#pragma once
// The texts of channel values: the record view's display formats and the
// "0.00" pattern of the exports. The decimal separator and the words for true
// and false are the caller's (the window takes them from the user's locale).

#include <cstddef>
#include <string>

#include "channel_value.h"

namespace kw {

struct FormatOptions {
  char DecimalSeparator = '.';
  std::string TrueWord = "True";
  std::string FalseWord = "False";
};

// Room that the Write functions below may need for any value.
inline constexpr std::size_t kMaxValueText = 352;

// "0.00": rounded to two decimals, at least one digit before the separator,
// "-" for negative values, no grouping. Half-way values round away from zero
// (0.125 gives 0.13), and a value that rounds to zero has no sign. An empty
// value writes nothing. Returns the end of the text.
char* WriteFixed2(char* out, const ChannelValue& value, char decimalSeparator);

// Plain: integers as their digits; doubles with at most 15 significant
// digits, no trailing zeros and no separator when whole. Empty writes nothing.
char* WritePlain(char* out, const ChannelValue& value, char decimalSeparator);

std::string FormatFixed2(const ChannelValue& value, char decimalSeparator = '.');
std::string FormatPlain(const ChannelValue& value, char decimalSeparator = '.');

// The text the record view shows for `value` of `channel`, by the channel's
// display format. An empty value shows as empty text in every format.
std::string DisplayText(int channel, const ChannelValue& value, const FormatOptions& options = {});

}  // namespace kw

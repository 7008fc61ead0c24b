#pragma once
// The one way our command-line programs take an option's value, so that
// kittiwake-decode and kittiwake-archive read "--name VALUE" and
// "--name=VALUE" alike and word the same mistakes the same way.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kw::cli {

// If args[i] is the option `name` ("--name VALUE" or "--name=VALUE"), sets
// `value`, moves `i` past what it used and returns true; an empty or missing
// value sets `error` ("--name needs a value"). False when args[i] is some
// other argument (a longer option that starts the same, such as "--submit-queue"
// for "--submit", included).
bool TakeValue(const std::vector<std::string>& args, std::size_t& i, std::string_view name,
               std::optional<std::string>& value, std::string& error);

}  // namespace kw::cli

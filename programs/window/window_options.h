#pragma once
// kittiwake's command line: logs to open, or a TNC to receive from at
// launch (a station's computer that boots into the window).

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "live_config.h"
#include "usage_error.h"

namespace kw::cli {

struct WindowOptions {
  std::vector<std::string> Logs;
  // Received from at launch, as "Receive live..." would with this source.
  std::optional<live::SourceConfig> Receive;
  // A source named so that it cannot be used ("--kiss-tcp needs HOST:PORT,
  // not 'x'"): the window opens and says it where reception is shown,
  // rather than vanishing from a screen nobody watches at boot.
  std::string ReceiveProblem;
  // A limits file loaded at start in place of the one remembered.
  std::optional<std::string> Limits;
};

std::variant<WindowOptions, UsageError> ReadWindowOptions(const std::vector<std::string>& args);

extern const char* const kWindowUsage;

}  // namespace kw::cli

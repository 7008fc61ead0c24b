/*
 * Reads kittiwake's command line into WindowOptions: logs, at most one live source, and a limits
 * file. Conflicting options are usage errors, but a source whose text cannot be parsed still
 * becomes Receive, with ReceiveProblem set for the window to show.
 */
#include "window_options.h"

#include "live_address.h"
#include "option_reader.h"

namespace kw::cli {

const char* const kWindowUsage =
    "Usage: kittiwake [--limits FILE] [LOG]...\n"
    "  or:  kittiwake [--limits FILE] --kiss-tcp HOST:PORT | --serial DEVICE[:BAUD]\n"
    "Show the beacons of KITTIWAKE KISS logs in a window, or receive them live.\n"
    "\n"
    "  LOG                     a log to open at start, as if chosen in \"Open Kissfile\"\n"
    "  --kiss-tcp HOST:PORT    receive at start from a TNC serving KISS over TCP\n"
    "                          (port 8001 when left out), as \"Receive live...\" does\n"
    "  --serial DEVICE[:BAUD]  receive at start from a serial port (default 9600 baud)\n"
    "  --limits FILE           check the channels against this limits file, in place of\n"
    "                          the one last loaded with \"Load limits...\"\n"
    "  -h, --help              show this help and exit\n"
    "      --version           show the version and exit\n"
    "\n"
    "Reception started here records and submits as last chosen in \"Receive\n"
    "live...\". A source that cannot be used is said in the window's live panel;\n"
    "the window stays open.\n";

std::variant<WindowOptions, UsageError> ReadWindowOptions(const std::vector<std::string>& args) {
  WindowOptions options;
  std::optional<std::string> kissTcp;
  std::optional<std::string> serial;
  OptionReader in(args);
  while (in.Next()) {
    if (in.IsOperand()) {
      options.Logs.push_back(in.Current());
    } else if (in.Value("--kiss-tcp", kissTcp) || in.Value("--serial", serial) ||
               in.Value("--limits", options.Limits)) {
    } else {
      in.Unknown();
    }
  }
  if (in.Error()) {
    return *in.Error();
  }
  // These two clashes end the program with status 2, unlike a malformed address, which only sets
  // ReceiveProblem.
  if (kissTcp && serial) {
    return UsageError{"--kiss-tcp and --serial name two sources; the window receives from one"};
  }
  if ((kissTcp || serial) && !options.Logs.empty()) {
    return UsageError{"a live source (--kiss-tcp or --serial) is received alone, without log files"};
  }
  if (kissTcp) {
    live::SourceConfig source;
    source.From = live::SourceConfig::Kind::Tcp;
    // On failure, Host and Port keep SourceConfig's defaults, but From is set and Receive is still
    // filled, so the live panel can show the problem.
    if (const auto address = ParseHostPort(*kissTcp)) {
      source.Host = address->Host;
      source.Port = address->Port;
    } else {
      options.ReceiveProblem = BadHostPort(*kissTcp);
    }
    options.Receive = source;
  } else if (serial) {
    live::SourceConfig source;
    source.From = live::SourceConfig::Kind::Serial;
    // As with TCP: "/dev/ttyS0:1234" fails the standard-baud check, so ReceiveProblem gets the
    // --serial message.
    if (const auto port = ParseSerialPort(*serial)) {
      source.Device = port->Device;
      source.Baud = port->Baud;
    } else {
      options.ReceiveProblem = BadSerialPort(*serial);
    }
    options.Receive = source;
  }
  return options;
}

}  // namespace kw::cli

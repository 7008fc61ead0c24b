// kittiwake's command line: what it opens or receives from at launch, and
// which mistakes stop it (usage) or are said in the window (a source that
// cannot be used).

#include "window_options.h"

#include <gtest/gtest.h>

namespace kw::cli {
namespace {

using Kind = live::SourceConfig::Kind;

// Each case lists the arguments, the log files expected back, and the expected source kind. Where
// the line names a source, Where gives the host and port or the device and baud rate that the
// parse must yield.
TEST(WindowOptions, NameLogsOrOneSourceToReceiveFrom) {
  struct Case {
    std::vector<std::string> Args;
    std::vector<std::string> Logs;
    std::optional<Kind> From;
    std::string Where;  // host:port or device:baud
  };
  const Case cases[] = {
      {{}, {}, std::nullopt, ""},
      {{"a.kss", "b.kss"}, {"a.kss", "b.kss"}, std::nullopt, ""},
      {{"--", "--kiss-tcp"}, {"--kiss-tcp"}, std::nullopt, ""},
      {{"--kiss-tcp", "tnc.local:8100"}, {}, Kind::Tcp, "tnc.local:8100"},
      {{"--kiss-tcp=127.0.0.1"}, {}, Kind::Tcp, "127.0.0.1:8001"},
      {{"--kiss-tcp", "[::1]:9000"}, {}, Kind::Tcp, "::1:9000"},
      {{"--serial", "/dev/ttyUSB1"}, {}, Kind::Serial, "/dev/ttyUSB1:9600"},
      {{"--serial=/dev/ttyS0:4800"}, {}, Kind::Serial, "/dev/ttyS0:4800"},
  };
  for (const Case& c : cases) {
    const auto parsed = ReadWindowOptions(c.Args);
    const auto* options = std::get_if<WindowOptions>(&parsed);
    // Where is the only label on a failure; it is empty for the cases that name no source.
    ASSERT_NE(options, nullptr) << c.Where;
    EXPECT_EQ(options->Logs, c.Logs);
    // A well-formed line leaves ReceiveProblem empty, whether or not it names a source.
    EXPECT_EQ(options->ReceiveProblem, "");
    ASSERT_EQ(options->Receive.has_value(), c.From.has_value()) << c.Where;
    if (c.From) {
      EXPECT_EQ(options->Receive->From, *c.From);
      // Host is stored without brackets, so "[::1]:9000" is compared as "::1:9000".
      const std::string where = *c.From == Kind::Tcp
                                    ? options->Receive->Host + ":" + std::to_string(options->Receive->Port)
                                    : options->Receive->Device + ":" + std::to_string(options->Receive->Baud);
      EXPECT_EQ(where, c.Where);
    }
  }
}

// A source named wrongly does not keep the window from opening: the window
// says it (a station that boots into the window has nobody at a terminal).
TEST(WindowOptions, ASourceNamedWronglyIsSaidByTheWindow) {
  // The port 99999 is outside the 16-bit port range, an IPv6 address without brackets is refused,
  // and 12345 is not taken as a standard baud rate.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--kiss-tcp", "tnc:99999"}, "--kiss-tcp needs HOST:PORT, not 'tnc:99999'"},
      {{"--kiss-tcp", "::1:8001"}, "--kiss-tcp needs HOST:PORT, not '::1:8001'"},
      {{"--serial", "/dev/ttyUSB0:12345"},
       "--serial needs DEVICE or DEVICE:BAUD with a standard baud rate, not '/dev/ttyUSB0:12345'"},
  };
  for (const auto& [args, problem] : cases) {
    const auto parsed = ReadWindowOptions(args);
    const auto* options = std::get_if<WindowOptions>(&parsed);
    ASSERT_NE(options, nullptr) << problem;
    // Receive is still filled in next to the problem text, so a wrongly named source never turns
    // into a usage error.
    EXPECT_TRUE(options->Receive.has_value());
    EXPECT_EQ(options->ReceiveProblem, problem);
  }
}

// A limits file goes with logs and with a source alike.
TEST(WindowOptions, LimitsFileGoesWithEitherLaunch) {
  // "--limits" is read both as a separate argument and in "=" form, before or after other
  // arguments. A value containing a space is kept whole.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--limits", "ops.toml", "pass.kss"}, "ops.toml"},
      {{"--kiss-tcp", "tnc:8001", "--limits=station limits.toml"}, "station limits.toml"},
  };
  for (const auto& [args, file] : cases) {
    const auto parsed = ReadWindowOptions(args);
    const auto* options = std::get_if<WindowOptions>(&parsed);
    ASSERT_NE(options, nullptr) << file;
    EXPECT_EQ(options->Limits, file);
  }
  const auto none = ReadWindowOptions({"pass.kss"});
  // With no "--limits", Limits is an empty optional. std::get throws if a UsageError came back
  // instead, which fails the test.
  EXPECT_FALSE(std::get<WindowOptions>(none).Limits.has_value());
}

TEST(WindowOptions, CommandLinesThatCannotRunAreUsageErrors) {
  // Each line comes back as a UsageError with exactly this message: an unknown option, an option
  // with no value after it, two sources at once, or a source mixed with log files.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--kiss-tcp"}, "--kiss-tcp needs a value"},
      {{"pass.kss", "--limits"}, "--limits needs a value"},
      {{"--kiss-tcp", "a:1", "--serial", "/dev/ttyUSB0"},
       "--kiss-tcp and --serial name two sources; the window receives from one"},
      {{"--serial", "/dev/ttyUSB0", "pass.kss"},
       "a live source (--kiss-tcp or --serial) is received alone, without log files"},
  };
  for (const auto& [args, message] : cases) {
    const auto parsed = ReadWindowOptions(args);
    const auto* usage = std::get_if<UsageError>(&parsed);
    ASSERT_NE(usage, nullptr) << message;
    EXPECT_EQ(usage->Message, message);
  }
}

}  // namespace
}  // namespace kw::cli

/*
 * Starts the kittiwake window through RunMain: the parsed options become a WindowLaunch, and
 * RunWindowProgram's return value is cast straight to the exit status.
 */
#include "program_main.h"
#include "window_options.h"
#include "window_program.h"

int main(int argc, char** argv) {
  // --help and --version are answered before the window needs a display.
  return kw::cli::RunMain(argc, argv, {"kittiwake", kw::cli::kWindowUsage},
                          [argc, argv](const std::vector<std::string>& args) -> kw::cli::Outcome {
                            auto parsed = kw::cli::ReadWindowOptions(args);
                            if (auto* usage = std::get_if<kw::cli::UsageError>(&parsed)) {
                              return std::move(*usage);
                            }
                            auto& options = std::get<kw::cli::WindowOptions>(parsed);
                            // Logs, the receive problem and the limits are moved out of options,
                            // which is not used afterwards.
                            kw::ui::WindowLaunch launch{std::move(options.Logs), options.Receive,
                                                        std::move(options.ReceiveProblem), std::move(options.Limits)};
                            return static_cast<kw::cli::ExitStatus>(kw::ui::RunWindowProgram(argc, argv, launch));
                          });
}

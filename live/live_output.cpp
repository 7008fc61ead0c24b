/*
 * Words the status line from a LinkState and the beacon count. Lost reads as a final end when
 * RetrySeconds is 0, and as a coming retry otherwise.
 */
#include "live_output.h"

namespace kw::live {

std::string StatusText(const LinkState& state, std::uint64_t beacons) {
  switch (state.What) {
    case LinkState::Kind::Connecting:
      return "connecting to " + state.Source;
    case LinkState::Kind::Receiving:
      // 1 gives "1 beacon"; 0 and 17 give "0 beacons" and "17 beacons".
      return "receiving from " + state.Source + ": " + std::to_string(beacons) +
             (beacons == 1 ? " beacon" : " beacons");
    case LinkState::Kind::Lost:
      if (state.RetrySeconds == 0) {
        return state.Source + " ended (" + state.Reason + "): " + std::to_string(beacons) +
               (beacons == 1 ? " beacon" : " beacons");
      }
      return "connection lost, trying again in " + std::to_string(state.RetrySeconds) + " s";
    case LinkState::Kind::CouldNotConnect:
      // With RetrySeconds 0 the sentence stops after the reason.
      return "could not connect to " + state.Source + ": " + state.Reason +
             (state.RetrySeconds > 0 ? "; trying again in " + std::to_string(state.RetrySeconds) + " s" : "");
    case LinkState::Kind::Ended:
      return "stopped receiving from " + state.Source + ": " + std::to_string(beacons) +
             (beacons == 1 ? " beacon" : " beacons");
  }
  return {};
}

}  // namespace kw::live

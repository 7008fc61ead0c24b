#pragma once
// What the decoding side tells whoever shows it (the window, a test) about
// what happens inside a read and cannot be known otherwise. Opening, the end
// of a file and the channels' captions are the caller's own business.

#include <cstdint>
#include <string_view>

namespace kw {

struct StoredBeacon {
  std::int32_t Record;           // its number in the store, from 1
  std::string_view AddressLine;  // "SOURCE-s -> DEST  "
  std::string_view TextLine;     // the line that lists its text ("07 | text")
};

class TelemetryObserver {
 public:
  virtual ~TelemetryObserver() = default;
  // A beacon has been decoded and stored: once per stored beacon.
  virtual void BeaconStored(const StoredBeacon& beacon) = 0;
};

}  // namespace kw

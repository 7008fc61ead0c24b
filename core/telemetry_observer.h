#pragma once
// What the decoding side tells whoever shows it (the window, a test). Every
// notification has an empty default so a listener overrides only what it uses.

#include <string_view>

namespace kw {

class TelemetryObserver {
 public:
  virtual ~TelemetryObserver() = default;

  // A log file is being read; the window shows the wait cursor in between.
  virtual void ReadingStarted() {}
  virtual void ReadingEnded() {}
  // A log file has been read to its end and closed (not given when it could
  // not be opened).
  virtual void EndOfFile() {}

  // Published by ResetChannels: the caption of every channel, and the unit of
  // every channel that has one.
  virtual void ChannelCaption(int /*channel*/, std::string_view /*caption*/) {}
  virtual void ChannelUnit(int /*channel*/, std::string_view /*unit*/) {}

  // The addresses of the beacon just stored.
  virtual void AddressLineChanged(std::string_view /*line*/) {}
  // A line appended to the beacon text list.
  virtual void BeaconTextAppended(std::string_view /*line*/) {}
};

}  // namespace kw

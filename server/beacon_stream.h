#pragma once
// New beacons as server-sent events, for pages that follow the satellite
// live. One poller per server reads the archive for beacons after the last
// one it saw, a few times a second, so beacons stream whoever stored them:
// this server's inbox, another server on the same database, an import.
// Each client has a queue of its own, bounded: a client that falls that far
// behind is let go, and catches up by reconnecting with the last event id
// it got, which replays from the archive what it missed.

#include <httplib.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "beacon_feed.h"
#include "reader_pool.h"

namespace kw::server {

// The beacon object of the read API: record, time, station and the values.
std::string BeaconJson(const archive::BeaconEntry& beacon);

class BeaconStream {
 public:
  // A beacon's record and its event's text, shared by every client.
  using Event = std::pair<std::int64_t, std::shared_ptr<const std::string>>;

  // The poller reads `location` on a connection of its own; replays borrow
  // from `readers`.
  BeaconStream(const archive::ArchiveLocation& location, archive::ReaderPool& readers);
  ~BeaconStream();
  BeaconStream(const BeaconStream&) = delete;
  BeaconStream& operator=(const BeaconStream&) = delete;

  // One client's events: first every beacon after record `after` (when
  // given) from the archive, then each new one as the poller finds it.
  class Client {
   public:
    // Writes what is due, waiting a moment for it; false once the client
    // is to be let go (the connection failed, it fell too far behind),
    // after sink.done() once the stream ends.
    bool Serve(httplib::DataSink& sink);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

   private:
    friend class BeaconStream;
    Client(BeaconStream& stream, std::int64_t after, std::int64_t position);
    bool Write(httplib::DataSink& sink, const std::string& text);

    BeaconStream& stream_;
    std::int64_t next_;      // beacons after this one are still to be sent
    std::int64_t replayTo_;  // the archive's, until then; the queue's after
    // Guarded by the stream's mutex: events by record, and whether the
    // client fell too far behind.
    std::deque<Event> queue_;
    bool dropped_ = false;
    std::chrono::steady_clock::time_point lastWrite_;
  };

  // Throws ArchiveError only from a later Serve(); nothing here reads.
  std::shared_ptr<Client> Subscribe(std::optional<std::int64_t> after);

 private:
  void Poll();
  void Publish(const std::vector<Event>& events);

  archive::ArchiveLocation location_;
  archive::ReaderPool& readers_;
  std::unique_ptr<archive::Archive> own_;  // the poller's alone
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::int64_t position_ = 0;  // the last record handed to the clients
  std::vector<Client*> clients_;
  std::thread poller_;
};

}  // namespace kw::server

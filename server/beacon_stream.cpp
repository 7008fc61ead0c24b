#include "beacon_stream.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

namespace kw::server {
namespace {

using namespace std::chrono_literals;

// New beacons are looked for this often: a page shows a beacon within a
// fraction of a second, and an idle archive costs one small query each time.
constexpr auto kPollInterval = 250ms;
// Beacons read at a time, by the poller and for a client's replay: an
// import of a million is handed on in pieces, never held whole.
constexpr std::int64_t kBatch = 1000;
// Events a client may have waiting. One that falls this far behind is let
// go and comes back with its last event id: the archive keeps what it missed.
constexpr std::size_t kClientQueue = 20'000;
// A client waits at most this long per call, so that a server stopping is
// noticed between calls.
constexpr auto kClientWait = 1s;
// A comment this often keeps proxies and browsers from closing an idle stream.
constexpr auto kKeepAlive = 15s;
constexpr std::string_view kKeepAliveLine = ": keep-alive\n\n";

std::string EventText(const archive::BeaconEntry& beacon) {
  return "id: " + std::to_string(beacon.Record) + "\nevent: beacon\ndata: " + BeaconJson(beacon) + "\n\n";
}

}  // namespace

std::string BeaconJson(const archive::BeaconEntry& beacon) {
  nlohmann::ordered_json object;
  object["record"] = beacon.Record;
  object["time"] = beacon.Time;
  object["station"] = beacon.Station;
  object["values"] = beacon.Values;
  // A station's clock text is bytes, not always UTF-8.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

BeaconStream::BeaconStream(const archive::ArchiveLocation& location, archive::ReaderPool& readers)
    : location_(location), readers_(readers) {
  // Clients that come without an id hear of beacons from now on. An archive
  // not there yet streams from its first beacon once it is.
  try {
    auto lease = readers_.Borrow();
    position_ = archive::LastRecord(lease->Connection());
  } catch (const archive::ArchiveError&) {
    position_ = 0;
  }
  poller_ = std::thread([this] { Poll(); });
}

BeaconStream::~BeaconStream() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  poller_.join();
}

std::shared_ptr<BeaconStream::Client> BeaconStream::Subscribe(std::optional<std::int64_t> after) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<Client> client(new Client(*this, after.value_or(position_), position_));
  clients_.push_back(client.get());
  return client;
}

void BeaconStream::Poll() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    const std::int64_t after = position_;
    lock.unlock();
    std::vector<Event> events;
    try {
      // A connection of its own, so that readers busy with long downloads
      // never hold the stream up.
      if (own_ == nullptr) {
        own_ = archive::Archive::Open(location_, archive::Archive::Access::Read);
      }
      archive::ForEachBeaconAfter(own_->Connection(), after, kBatch, [&](const archive::BeaconEntry& beacon) {
        events.emplace_back(beacon.Record, std::make_shared<const std::string>(EventText(beacon)));
      });
    } catch (const archive::ArchiveError& error) {
      // The archive may not be there yet, or its server down: the next
      // poll tries again, on a new connection if this one failed, and the
      // clients wait.
      if (error.Kind() == archive::ErrorKind::Connection) {
        own_.reset();
      }
      events.clear();
    }
    const bool more = static_cast<std::int64_t>(events.size()) == kBatch;
    lock.lock();
    if (!events.empty()) {
      position_ = events.back().first;
      Publish(events);
    }
    if (!more) {
      changed_.wait_for(lock, kPollInterval, [this] { return stopping_; });
    }
  }
}

void BeaconStream::Publish(const std::vector<Event>& events) {
  for (Client* client : clients_) {
    if (client->dropped_) {
      continue;
    }
    if (client->queue_.size() + events.size() > kClientQueue) {
      client->dropped_ = true;
      client->queue_.clear();
      continue;
    }
    for (const auto& event : events) {
      client->queue_.push_back(event);
    }
  }
  changed_.notify_all();
}

BeaconStream::Client::Client(BeaconStream& stream, std::int64_t after, std::int64_t position)
    : stream_(stream), next_(after), replayTo_(position), lastWrite_(std::chrono::steady_clock::now()) {}

BeaconStream::Client::~Client() {
  const std::lock_guard<std::mutex> lock(stream_.mutex_);
  std::erase(stream_.clients_, this);
}

bool BeaconStream::Client::Write(httplib::DataSink& sink, const std::string& text) {
  lastWrite_ = std::chrono::steady_clock::now();
  return sink.write(text.data(), text.size());
}

bool BeaconStream::Client::Serve(httplib::DataSink& sink) {
  if (next_ < replayTo_) {
    // What the client missed, from the archive, a batch per call. Written
    // once the read is over: a client slow to take it holds no transaction.
    std::string batch;
    std::int64_t last = next_;
    try {
      auto lease = stream_.readers_.Borrow();
      try {
        archive::ForEachBeaconAfter(lease->Connection(), next_, kBatch, [&](const archive::BeaconEntry& beacon) {
          if (beacon.Record <= replayTo_) {
            batch += EventText(beacon);
            last = beacon.Record;
          }
        });
      } catch (const archive::ArchiveError& error) {
        if (error.Kind() == archive::ErrorKind::Connection) {
          lease.Drop();
        }
        throw;
      }
    } catch (const archive::ArchiveError&) {
      return false;  // the client comes back with its last id
    }
    next_ = last == next_ ? replayTo_ : last;
    return batch.empty() || Write(sink, batch);
  }

  std::deque<Event> due;
  {
    std::unique_lock<std::mutex> lock(stream_.mutex_);
    stream_.changed_.wait_for(lock, kClientWait, [this] { return stream_.stopping_ || dropped_ || !queue_.empty(); });
    if (dropped_) {
      return false;
    }
    if (stream_.stopping_) {
      lock.unlock();
      sink.done();
      return true;
    }
    due.swap(queue_);
  }
  std::string text;
  for (const auto& [record, event] : due) {
    // A client that came back with an id the poller had not reached yet
    // has those beacons already.
    if (record > next_) {
      text += *event;
      next_ = record;
    }
  }
  if (!text.empty()) {
    return Write(sink, text);
  }
  if (std::chrono::steady_clock::now() - lastWrite_ >= kKeepAlive) {
    return Write(sink, std::string(kKeepAliveLine));
  }
  return true;
}

}  // namespace kw::server

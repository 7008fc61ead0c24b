#include "read_routes.h"

#include <charconv>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "archive_hex.h"
#include "archive_table.h"
#include "beacon_feed.h"
#include "beacon_stream.h"
#include "channel_columns.h"
#include "channel_samples.h"
#include "csv_writer.h"
#include "error_reply.h"
#include "hex_writer.h"
#include "reader_pool.h"
#include "station_clock.h"
#include "text_output.h"
#include "whole_number.h"

namespace kw::server {
namespace {

using Json = nlohmann::ordered_json;

// Connections kept open between requests; more are opened while many read
// at once, up to the most, well inside a database server's default of a
// hundred clients, which the inbox and other programs share.
constexpr std::size_t kKeptReaders = 4;
constexpr std::size_t kMostReaders = 24;
// A reader waits this long for a connection before the request is refused.
constexpr std::chrono::seconds kReaderWait{10};
// A chart is a few thousand pixels wide at most.
constexpr int kDefaultBuckets = 1000;
constexpr int kMostBuckets = 10'000;

constexpr std::string_view kJsonType = "application/json";

// Everything the read routes share, alive as long as a handler is: the
// server drops its handlers only once every request has ended.
struct ReadApi {
  explicit ReadApi(const archive::ArchiveLocation& location)
      : Readers(location, kKeptReaders, kMostReaders, kReaderWait), Stream(location, Readers) {}
  archive::ReaderPool Readers;
  BeaconStream Stream;
};

std::string JsonText(const Json& value) {
  // Times and calls are what stations sent, not always UTF-8.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void Answer(httplib::Response& response, const Json& value) {
  response.set_content(JsonText(value), std::string(kJsonType));
}

// The archive cannot answer: not there yet, its server down, or damaged.
void Unavailable(httplib::Response& response, const archive::ArchiveError& error) {
  ReplyError(response, 503, Describe(error.Cause()));
}

// A time bound of the query, as kittiwake-archive export takes it; an empty
// value is no bound. Refuses the request and gives nothing when it is no
// time.
std::optional<std::string> Bound(const httplib::Request& request, httplib::Response& response, const char* name,
                                 bool upper) {
  const std::string given = request.get_param_value(name);
  if (given.empty()) {
    return std::string();
  }
  std::string bound = archive::TimeBound(given, upper);
  if (bound.empty()) {
    ReplyError(response, 400, archive::TimeBoundRefusal(name));
    return std::nullopt;
  }
  return bound;
}

void Channels(httplib::Response& response) {
  Json list = Json::array();
  for (const ChannelInfo& channel : kChannelTable) {
    list.push_back({{"index", channel.Index},
                    {"caption", channel.Caption},
                    {"unit", channel.Unit},
                    {"group", GroupName(channel.Group)},
                    {"column", archive::kChannelColumns[static_cast<std::size_t>(channel.Index)]},
                    {"display", DisplayName(channel.Display)}});
  }
  Answer(response, list);
}

void Samples(ReadApi& api, const httplib::Request& request, httplib::Response& response) {
  const std::optional<std::int64_t> channel = WholeNumber(request.matches[1].str());
  if (!channel || *channel >= kChannelCount) {
    ReplyError(
        response, 404,
        "no channel " + request.matches[1].str() + ": the channels are 0 to " + std::to_string(kChannelCount - 1));
    return;
  }
  int buckets = kDefaultBuckets;
  if (request.has_param("size")) {
    const std::optional<std::int64_t> size = WholeNumber(request.get_param_value("size"));
    if (!size || *size < 1 || *size > kMostBuckets) {
      ReplyError(response, 400, "size needs a whole number from 1 to " + std::to_string(kMostBuckets));
      return;
    }
    buckets = static_cast<int>(*size);
  }
  const auto from = Bound(request, response, "from", false);
  const auto to = from ? Bound(request, response, "to", true) : std::nullopt;
  if (!from || !to) {
    return;
  }
  try {
    auto lease = api.Readers.Borrow();
    const archive::ChannelSamples samples =
        archive::ReadChannelSamples(lease->Connection(), static_cast<int>(*channel), {*from, *to}, buckets);
    Json list = Json::array();
    for (const archive::SampleBucket& bucket : samples.Buckets) {
      list.push_back({{"from", archive::SecondsText(samples.Grid->FirstSecond(bucket.Index))},
                      {"to", archive::SecondsText(samples.Grid->LastSecond(bucket.Index))},
                      {"count", bucket.Count},
                      {"min", bucket.Min},
                      {"max", bucket.Max},
                      {"first", bucket.First},
                      {"last", bucket.Last}});
    }
    Json answer = {{"channel", *channel}};
    answer["from"] = samples.From.empty() ? Json(nullptr) : Json(samples.From);
    answer["to"] = samples.To.empty() ? Json(nullptr) : Json(samples.To);
    answer["buckets"] = std::move(list);
    Answer(response, answer);
  } catch (const archive::ArchiveError& error) {
    Unavailable(response, error);
  }
}

// A download whose peer went away: ends the archive's reading at once.
struct PeerGone {};

// What the client asked for, streamed in pieces so that a range of any
// length passes through a small buffer.
enum class BeaconFormat { JsonArray, Csv, Hex };

void StreamBeacons(archive::Archive& archive, const archive::BeaconQuery& query, BeaconFormat format,
                   httplib::DataSink& sink) {
  const auto deliver = [&sink](std::string_view text) {
    if (!sink.write(text.data(), text.size())) {
      throw PeerGone();
    }
  };
  TextOutput out = TextOutput::ToFunction(deliver);
  switch (format) {
    case BeaconFormat::Csv: {
      CsvWriter table(out, '.');
      table.WriteHeader(TableCaptions());
      archive::WriteTableRows(archive, query, table);
      break;
    }
    case BeaconFormat::Hex: {
      HexDumpWriter dump(out);
      archive::WriteHexDump(archive, query, dump);
      break;
    }
    case BeaconFormat::JsonArray: {
      bool first = true;
      out.Append("[");
      archive::ForEachBeaconEntry(archive.Connection(), query, [&](const archive::BeaconEntry& beacon) {
        out.Append(first ? "" : ",");
        out.Append(BeaconJson(beacon));
        first = false;
      });
      out.Append("]");
      break;
    }
  }
  out.Flush();
}

void Beacons(ReadApi& api, const httplib::Request& request, httplib::Response& response) {
  const std::string formatName = request.has_param("format") ? request.get_param_value("format") : "json";
  BeaconFormat format = BeaconFormat::JsonArray;
  const char* type = "application/json";
  if (formatName == "csv") {
    format = BeaconFormat::Csv;
    type = "text/csv";
  } else if (formatName == "hex") {
    format = BeaconFormat::Hex;
    type = "text/plain";
  } else if (formatName != "json") {
    ReplyError(response, 400, "format needs csv, json or hex");
    return;
  }
  const auto from = Bound(request, response, "from", false);
  const auto to = from ? Bound(request, response, "to", true) : std::nullopt;
  if (!from || !to) {
    return;
  }
  archive::BeaconQuery query{*from, *to, {}};
  for (std::size_t i = 0; i < request.get_param_value_count("station"); ++i) {
    query.Stations.push_back(request.get_param_value("station", i));
  }
  // Opened before the answer begins, so that an archive that cannot be read
  // is told by its status; a failure once the bytes flow can only cut them
  // short, which chunked transfer shows the client by the missing end.
  std::shared_ptr<archive::ReaderPool::Lease> lease;
  try {
    lease = std::make_shared<archive::ReaderPool::Lease>(api.Readers.Borrow());
  } catch (const archive::ArchiveError& error) {
    Unavailable(response, error);
    return;
  }
  response.set_chunked_content_provider(type, [lease, query, format](std::size_t, httplib::DataSink& sink) {
    try {
      StreamBeacons(**lease, query, format, sink);
    } catch (const PeerGone&) {
      return false;
    } catch (const archive::ArchiveError& error) {
      if (error.Kind() == archive::ErrorKind::Connection) {
        lease->Drop();
      }
      return false;
    }
    sink.done();
    return true;
  });
}

void Latest(ReadApi& api, httplib::Response& response) {
  try {
    auto lease = api.Readers.Borrow();
    const auto latest = archive::LatestBeacon(lease->Connection());
    if (!latest) {
      ReplyError(response, 404, "the archive holds no beacon yet");
      return;
    }
    response.set_content(BeaconJson(*latest), std::string(kJsonType));
  } catch (const archive::ArchiveError& error) {
    Unavailable(response, error);
  }
}

Json TimeOrNull(const std::string& time) { return time.empty() ? Json(nullptr) : Json(time); }

void Stations(ReadApi& api, httplib::Response& response) {
  try {
    auto lease = api.Readers.Borrow();
    const archive::ArchiveStats stats = lease->Stats();
    const std::vector<archive::StationClock> clocks = archive::ReadStationClocks(lease->Connection());
    Json list = Json::array();
    for (const archive::StationStats& station : stats.PerStation) {
      Json clock = {{"offset", nullptr}, {"frames", 0}, {"flag", false}};
      for (const archive::StationClock& found : clocks) {
        if (found.Call == station.Call) {
          clock = {{"offset", found.Offset ? Json(*found.Offset) : Json(nullptr)},
                   {"frames", found.Frames},
                   {"flag", found.Off}};
        }
      }
      list.push_back({{"call", station.Call},
                      {"receptions", station.Receptions},
                      {"beacons", station.Beacons},
                      {"alone", station.OnlyHere},
                      {"first", TimeOrNull(station.FirstReception)},
                      {"last", TimeOrNull(station.LastReception)},
                      {"clock", clock}});
    }
    Answer(response, list);
  } catch (const archive::ArchiveError& error) {
    Unavailable(response, error);
  }
}

void Stream(const std::shared_ptr<ReadApi>& api, const httplib::Request& request, httplib::Response& response) {
  // A browser's EventSource sends the last id it got when it reconnects.
  std::string after = request.get_header_value("Last-Event-ID");
  if (after.empty()) {
    after = request.get_param_value("after");
  }
  std::optional<std::int64_t> record;
  if (!after.empty()) {
    record = WholeNumber(after);
    if (!record || *record < 0) {
      ReplyError(response, 400, "the last event id needs a record number");
      return;
    }
  }
  std::shared_ptr<BeaconStream::Client> client = api->Stream.Subscribe(record);
  response.set_header("Cache-Control", "no-cache");
  // The client's objects go with the answer; the API stays while they do.
  response.set_chunked_content_provider(
      "text/event-stream", [api, client](std::size_t, httplib::DataSink& sink) { return client->Serve(sink); });
}

}  // namespace

void AddReadRoutes(httplib::Server& http, const ServerContext& context) {
  auto api = std::make_shared<ReadApi>(context.Archive);
  http.Get("/api/v1/channels", [](const httplib::Request&, httplib::Response& response) { Channels(response); });
  http.Get(R"(/api/v1/channels/(\d+)/samples)",
           [api](const httplib::Request& request, httplib::Response& response) { Samples(*api, request, response); });
  http.Get("/api/v1/beacons/latest",
           [api](const httplib::Request&, httplib::Response& response) { Latest(*api, response); });
  http.Get("/api/v1/beacons",
           [api](const httplib::Request& request, httplib::Response& response) { Beacons(*api, request, response); });
  http.Get("/api/v1/stations",
           [api](const httplib::Request&, httplib::Response& response) { Stations(*api, response); });
  http.Get("/api/v1/stream",
           [api](const httplib::Request& request, httplib::Response& response) { Stream(api, request, response); });
}

}  // namespace kw::server

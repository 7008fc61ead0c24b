/*
 * Serves pass lists, a pass's digest, alarm history and the current limit state of one beacon as
 * JSON, all from the archive. The routes share a small reader pool of their own. Each route
 * borrows a connection, and most of them read inside one read transaction. Limits are parsed anew
 * from the archive on every request. Guarded wraps every route, so an ArchiveError becomes a 503
 * with its reason, while refused parameters and missing data are answered directly by the route.
 */
#include "limit_routes.h"

#include <charconv>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "archive_limits.h"
#include "beacon_feed.h"
#include "channel_columns.h"
#include "digest_report.h"
#include "error_reply.h"
#include "limit_evaluator.h"
#include "limits_file.h"
#include "pass_digest.h"
#include "pass_list.h"
#include "reader_pool.h"
#include "transaction.h"
#include "whole_number.h"

namespace kw::server {
namespace {

using Json = nlohmann::ordered_json;

// Digests and alarm histories are few and slow beside the read API's
// requests: a small pool of their own, so they never take the read API's.
constexpr std::size_t kKeptReaders = 2;
// These three values set up the ReaderPool in AddLimitRoutes: the connections it keeps, the most
// it opens, and how long a borrow may wait.
constexpr std::size_t kMostReaders = 4;
constexpr std::chrono::milliseconds kReaderWait{10'000};
constexpr const char* kJsonType = "application/json";

// A whole-number query value from `least` to `most`, or `fallback` when it
// is not given; refuses the request and gives nothing otherwise.
std::optional<std::int64_t> Parameter(const httplib::Request& request, httplib::Response& response, const char* name,
                                      std::int64_t least, std::int64_t most, std::int64_t fallback) {
  // The fallback is not range-checked: State uses 0 as "the latest beacon" although a given record
  // must be at least 1.
  if (!request.has_param(name)) {
    return fallback;
  }
  const auto value = WholeNumber(request.get_param_value(name));
  // A value of "0" or "abc" for gap gets the 400 "gap needs a whole number from 1 to 100000".
  if (!value || *value < least || *value > most) {
    ReplyError(
        response, 400,
        std::string(name) + " needs a whole number from " + std::to_string(least) + " to " + std::to_string(most));
    return std::nullopt;
  }
  return value;
}

// The limits the archive keeps, read anew for each request: a station or
// the team may have kept others since.
std::optional<limits::LimitModel> KeptLimits(archive::Archive& archive, httplib::Response& response) {
  const auto stored = archive::ReadStoredLimits(archive.Connection());
  if (!stored) {
    ReplyError(response, 404, "the archive keeps no limits: keep some with kittiwake-archive limits --set FILE");
    return std::nullopt;
  }
  // A parse failure is a 500, because the fault lies in the archive's own stored text; the problem
  // names the stored limits.
  auto read = limits::ParseLimits(stored->Text, "the archive's limits " + stored->Name);
  if (const auto* problem = std::get_if<Problem>(&read)) {
    ReplyError(response, 500, Describe(*problem));
    return std::nullopt;
  }
  return std::move(std::get<limits::LimitModel>(read));
}

void Passes(archive::ReaderPool& readers, const httplib::Request& request, httplib::Response& response) {
  // The gap is given in minutes; its default is kDefaultPassGap's count divided by 60.
  const auto gap = Parameter(request, response, "gap", 1, 100'000, archive::kDefaultPassGap.count() / 60);
  if (!gap) {
    return;
  }
  auto lease = readers.Borrow();
  // A missing station parameter reads as the empty string, which is passed to ListPasses as it is.
  archive::Transaction reading(lease->Connection(), archive::TransactionKind::Read);
  const auto passes =
      archive::ListPasses(lease->Connection(), std::chrono::minutes(*gap), request.get_param_value("station"));
  response.set_content(archive::PassListReport(passes, archive::ReportFormat::Json), kJsonType);
}

void Digest(archive::ReaderPool& readers, const httplib::Request& request, httplib::Response& response) {
  // history is parsed only when gap was valid. Otherwise it stays empty, and the 400 already
  // written for gap stands.
  const auto gap = Parameter(request, response, "gap", 1, 100'000, archive::kDefaultPassGap.count() / 60);
  const auto history =
      gap ? Parameter(request, response, "history", 1, 10'000, archive::kDefaultHistoryPasses) : std::nullopt;
  if (!history) {
    return;
  }
  auto lease = readers.Borrow();
  archive::Transaction reading(lease->Connection(), archive::TransactionKind::Read);
  const auto passes = archive::ListPasses(lease->Connection(), std::chrono::minutes(*gap));
  const std::string which = request.matches[1].str();
  // Passes are numbered from 1, and "latest" means the last one. With 3 passes, "latest" becomes 3
  // and index 2, while "0" and "4" get a 404. With no passes, "latest" becomes 0 and also gets a
  // 404.
  const auto number = which == "latest" ? std::optional<std::int64_t>(passes.size()) : WholeNumber(which);
  if (!number || *number < 1 || *number > static_cast<std::int64_t>(passes.size())) {
    ReplyError(response, 404, "no pass " + which + ": the archive holds " + std::to_string(passes.size()) + " passes");
    return;
  }
  const auto index = static_cast<std::size_t>(*number - 1);
  std::optional<limits::LimitModel> model;
  // Limits are optional for a digest. They are parsed only when some are stored, and stored limits
  // that fail to parse end the request with KeptLimits' 500.
  if (archive::ReadStoredLimits(lease->Connection())) {
    model = KeptLimits(*lease, response);
    if (!model) {
      return;
    }
  }
  // Without a model the digest is built with no limits, and the alarms are filled in only when a
  // model exists.
  archive::PassDigest digest =
      archive::DigestPass(lease->Connection(), passes, index, static_cast<int>(*history), model ? &*model : nullptr);
  if (model) {
    digest.Alarms = archive::AlarmsOfPass(lease->Connection(), passes, index, *model);
  }
  response.set_content(archive::DigestReport(digest, archive::ReportFormat::Json), kJsonType);
}

void Alarms(archive::ReaderPool& readers, const httplib::Request& request, httplib::Response& response) {
  archive::BeaconQuery query;
  // from is read as a lower bound and to as an upper bound. An empty result from TimeBound means
  // the value was refused, while an absent parameter leaves its bound empty.
  for (const auto& [name, upper, into] : {std::tuple{"from", false, &query.From}, std::tuple{"to", true, &query.To}}) {
    const std::string given = request.get_param_value(name);
    if (!given.empty() && (*into = archive::TimeBound(given, upper)).empty()) {
      ReplyError(response, 400, archive::TimeBoundRefusal(name));
      return;
    }
  }
  // Every repeated station parameter is kept, so a query can name several stations.
  for (std::size_t i = 0; i < request.get_param_value_count("station"); ++i) {
    query.Stations.push_back(request.get_param_value("station", i));
  }
  auto lease = readers.Borrow();
  archive::Transaction reading(lease->Connection(), archive::TransactionKind::Read);
  // An alarm history cannot be built without limits, so none stored means a 404.
  const auto model = KeptLimits(*lease, response);
  if (!model) {
    return;
  }
  response.set_content(
      archive::AlarmReport(archive::AlarmHistory(lease->Connection(), *model, query), archive::ReportFormat::Json),
      kJsonType);
}

// A channel without bounds gives JSON null, and so does each of the four bounds that is not set.
Json BoundsJson(const limits::Bounds* bounds) {
  if (bounds == nullptr) {
    return nullptr;
  }
  const auto bound = [](const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); };
  return {{"redLow", bound(bounds->RedLow)},
          {"yellowLow", bound(bounds->YellowLow)},
          {"yellowHigh", bound(bounds->YellowHigh)},
          {"redHigh", bound(bounds->RedHigh)}};
}

// The values as the decoder gives them, from the doubles the archive keeps:
// a limit set's condition reads them as the evaluator does everywhere else.
ChannelValues AsDecoded(const std::array<double, kChannelCount>& stored) {
  // Each stored double is cast to its channel's decoded type, and Double and Empty channels stay
  // doubles, so a set's condition sees the same types the decoder produces.
  ChannelValues values{};
  for (const ChannelInfo& channel : kChannelTable) {
    const double v = stored[static_cast<std::size_t>(channel.Index)];
    auto& value = values[static_cast<std::size_t>(channel.Index)];
    switch (channel.Kind) {
      case ValueKind::Byte:
        value = static_cast<std::uint8_t>(v);
        break;
      case ValueKind::Int32:
        value = static_cast<std::int32_t>(v);
        break;
      case ValueKind::UInt32:
        value = static_cast<std::uint32_t>(v);
        break;
      case ValueKind::Double:
      case ValueKind::Empty:
        value = v;
        break;
    }
  }
  return values;
}

void State(archive::ReaderPool& readers, const httplib::Request& request, httplib::Response& response) {
  // Record 0, the default, asks for the latest beacon; a record that is given must be from 1 up.
  const auto record = Parameter(request, response, "record", 1, INT64_MAX, 0);
  if (!record) {
    return;
  }
  // No transaction around the two: the beacon's reading takes its own.
  auto lease = readers.Borrow();
  const auto model = KeptLimits(*lease, response);
  if (!model) {
    return;
  }
  std::optional<archive::BeaconEntry> beacon;
  if (*record == 0) {
    beacon = archive::LatestBeacon(lease->Connection());
  } else {
    // This asks for the one beacon after record − 1 and keeps it only when its record matches. If
    // record 10 is absent and 11 comes back, the answer is a 404.
    archive::ForEachBeaconAfter(lease->Connection(), *record - 1, 1, [&](const archive::BeaconEntry& entry) {
      if (entry.Record == *record) {
        beacon = entry;
      }
    });
  }
  if (!beacon) {
    ReplyError(response, 404, *record == 0 ? "the archive holds no beacon" : "no record " + std::to_string(*record));
    return;
  }
  // The limit set is chosen from the beacon's own values. Each channel is then judged against that
  // set's bounds, and a channel the set does not bound is reported as nominal with null bounds.
  const limits::LimitEvaluator evaluator(*model);
  const std::size_t set = evaluator.SetFor(AsDecoded(beacon->Values));
  Json channels = Json::array();
  for (const ChannelInfo& channel : kChannelTable) {
    const limits::Bounds* bounds = evaluator.BoundsOf(set, channel.Index);
    // The state is judged on the stored double, not on the decoded value.
    const double value = beacon->Values[static_cast<std::size_t>(channel.Index)];
    channels.push_back({{"column", archive::kChannelColumns[static_cast<std::size_t>(channel.Index)]},
                        {"state", bounds != nullptr ? limits::StateName(limits::StateOf(*bounds, value)) : "nominal"},
                        {"bounds", BoundsJson(bounds)}});
  }
  const Json answer = {
      {"record", beacon->Record}, {"time", beacon->Time}, {"set", evaluator.SetName(set)}, {"channels", channels}};
  response.set_content(answer.dump(-1, ' ', false, Json::error_handler_t::replace), kJsonType);
}

// Runs a route; an archive that cannot answer (not there yet, its server
// down) is a 503 with the reason.
template <typename Route>
httplib::Server::Handler Guarded(const std::shared_ptr<archive::ReaderPool>& readers, Route route) {
  // The handler holds a copy of the shared pool, so the pool lives as long as the routes. Only
  // ArchiveError is caught here.
  return [readers, route](const httplib::Request& request, httplib::Response& response) {
    try {
      route(*readers, request, response);
    } catch (const archive::ArchiveError& error) {
      ReplyError(response, 503, Describe(error.Cause()));
    }
  };
}

}  // namespace

void AddLimitRoutes(httplib::Server& http, const ServerContext& context) {
  // Each call builds a separate pool on the context's archive location.
  auto readers = std::make_shared<archive::ReaderPool>(context.Archive, kKeptReaders, kMostReaders, kReaderWait);
  http.Get("/api/v1/passes", Guarded(readers, Passes));
  // The single capture group yields "latest" or the digits, and Digest reads it as matches[1].
  http.Get(R"(/api/v1/passes/(latest|\d+)/digest)", Guarded(readers, Digest));
  http.Get("/api/v1/alarms", Guarded(readers, Alarms));
  http.Get("/api/v1/limits/state", Guarded(readers, State));
}

}  // namespace kw::server

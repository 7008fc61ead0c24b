#include "archive_reading.h"

#include <string>
#include <vector>

#include "byte_text.h"
#include "transaction.h"

namespace kw::archive {
namespace {

// Times as the station wrote them from their stored form; plain ASCII
// (every time a station writes) needs no conversion.
void StoredTime(std::string_view stored, std::string& time) {
  bool ascii = true;
  for (const char c : stored) {
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  }
  if (ascii) {
    time.assign(stored);
  } else {
    time = Utf8ToBytes(stored);
  }
}

}  // namespace

void ForEachBeacon(SqlConnection& db, const BeaconQuery& query,
                   const std::function<void(const ArchivedBeacon&)>& visit) {
  auto statement = db.Prepare(SelectBeacons(query) + " ORDER BY t, id");
  std::vector<std::string> values;
  BindQuery(*statement, query, values);
  std::string time;
  while (statement->Next()) {
    StoredTime(statement->Text(0), time);
    visit(ArchivedBeacon{time, statement->Blob(1)});
  }
}

std::int64_t CountBeacons(SqlConnection& db, const BeaconQuery& query) {
  auto statement = db.Prepare("SELECT COUNT(*) FROM (" + SelectBeacons(query) + ") AS q");
  std::vector<std::string> values;
  BindQuery(*statement, query, values);
  return statement->Next() ? statement->Int(0) : 0;
}

void ForEachFrame(SqlConnection& db, const BeaconQuery& query, const std::function<void(const ArchivedFrame&)>& visit) {
  // Reads see one state of the archive from the first query to the last,
  // and the cursors live in it. Nothing is written: it is never committed.
  const Transaction reading(db, TransactionKind::Read);
  // Two streams in the same order, merged: the beacons as ForEachBeacon
  // gives them, and the other frames (few, mostly, but each up to 64 KiB,
  // hence the smaller batches). Columns of both: the stored time, the order
  // at that time, the bytes and the frame's full length.
  auto beacons =
      db.PrepareCursor("SELECT t, id, frame, 205 FROM (" + SelectBeacons(query) + ") AS q ORDER BY t, id", 1024);
  std::vector<std::string> beaconValues;
  BindQuery(*beacons, query, beaconValues);
  auto others = db.PrepareCursor(SelectOtherFrames(query), 64);
  std::vector<std::string> otherValues;
  BindQuery(*others, query, otherValues);
  // A beacon's first reception row is needed only when an other frame has
  // its time: beacons of one time come in the order of their rows already
  // (a beacon's row is made with its first reception).
  auto arrival = db.Prepare("SELECT MIN(id) FROM reception WHERE beacon_id = ?");
  std::int64_t arrivalOf = -1;  // the beacon row whose arrival is known
  std::int64_t beaconArrival = 0;
  const auto beaconFirst = [&] {
    const std::string_view beaconTime = beacons->Text(0);
    const std::string_view otherTime = others->Text(0);
    if (beaconTime != otherTime) {
      return beaconTime < otherTime;
    }
    const std::int64_t beacon = beacons->Int(1);
    if (arrivalOf != beacon) {
      arrival->Reset();
      arrival->BindInt(1, beacon);
      beaconArrival = arrival->Next() && !arrival->IsNull(0) ? arrival->Int(0) : 0;
      arrival->Reset();
      arrivalOf = beacon;
    }
    return beaconArrival < others->Int(1);
  };

  std::string time;
  bool beacon = beacons->Next();
  bool other = others->Next();
  while (beacon || other) {
    const bool takeBeacon = !other || (beacon && beaconFirst());
    SqlStatement& row = takeBeacon ? *beacons : *others;
    StoredTime(row.Text(0), time);
    visit(ArchivedFrame{takeBeacon, time, row.Blob(2), static_cast<std::uint64_t>(row.Int(3))});
    if (takeBeacon) {
      beacon = beacons->Next();
    } else {
      other = others->Next();
    }
  }
}

}  // namespace kw::archive

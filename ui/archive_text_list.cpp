/*
 * Lists an archive range's records as one text line per beacon, decoding a record's frame only
 * when its row is asked for. ArchiveTextModel holds a pointer to records it does not own, and
 * SetRecords resets the model, so the pointer has to be replaced, for example with null, before
 * those records go. ArchiveTextList emits RecordChosen when the user makes a row current. Follow
 * and SetRecords move or reset the current row with following_ set, so their own changes emit
 * nothing.
 */
#include "archive_text_list.h"

#include <QScopedValueRollback>
#include <algorithm>
#include <cstring>

#include "archive_records.h"
#include "beacon_decoder.h"
#include "program_state.h"

namespace kw::ui {

void ArchiveTextModel::SetRecords(const archive::ArchiveRecords* records) {
  beginResetModel();
  records_ = records;
  endResetModel();
}

int ArchiveTextModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || records_ == nullptr) {
    return 0;
  }
  // A list has int rows; the window's record selector walks no more.
  return static_cast<int>(std::min<std::int64_t>(records_->Count(), INT32_MAX));
}

QVariant ArchiveTextModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || records_ == nullptr || !index.isValid() || index.row() >= rowCount()) {
    return {};
  }
  // Row r shows record r + 1, since records are numbered from 1.
  const std::int64_t number = index.row() + 1;
  const auto frame = records_->Frame(number);
  FrameBuffer cells;
  std::memcpy(cells.MutableData(), frame.data(), frame.size());
  return FromBytes(BeaconTextLine(number, BeaconTextOf(cells)));
}

ArchiveTextList::ArchiveTextList(QWidget* parent) : QListView(parent) {
  // With uniform sizes the view measures one row instead of asking every row, which matters for
  // ranges of a million records.
  setUniformItemSizes(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setModel(&model_);
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
    if (!following_ && current.isValid()) {
      emit RecordChosen(current.row() + 1);
    }
  });
}

void ArchiveTextList::SetRecords(const archive::ArchiveRecords* records) {
  // The rollback restores following_ on return, so the reset and the scroll to the top emit no
  // RecordChosen.
  const QScopedValueRollback<bool> quiet(following_, true);
  model_.SetRecords(records);
  scrollToTop();
}

void ArchiveTextList::Follow(std::int64_t number) {
  // A number outside 1 to rowCount() gives an invalid index, so the selection stays put. For
  // example, 0 asks for row -1.
  const QModelIndex line = model_.index(static_cast<int>(number - 1));
  if (!line.isValid()) {
    return;
  }
  const QScopedValueRollback<bool> quiet(following_, true);
  selectionModel()->setCurrentIndex(line, QItemSelectionModel::ClearAndSelect);
  scrollTo(line);
}

}  // namespace kw::ui

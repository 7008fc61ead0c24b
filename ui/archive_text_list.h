#pragma once
// The beacon texts of an archive's range, one line per record as a log's
// open lists them ("07 | text"). A range may hold a million records, so no
// line is kept: each is made from its record's frame when the list paints
// it, and every line has the same height, so the list never measures them.
// The list follows the record on view; a line chosen in it (by mouse or
// keys) becomes the record on view.

#include <QAbstractListModel>
#include <QListView>
#include <cstdint>

namespace kw::archive {
class ArchiveRecords;
}

namespace kw::ui {

class ArchiveTextModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  // The range to list; null for none. The records must outlive their
  // listing: set null (or others) before they go.
  void SetRecords(const archive::ArchiveRecords* records);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  const archive::ArchiveRecords* records_ = nullptr;
};

class ArchiveTextList final : public QListView {
  Q_OBJECT

 public:
  explicit ArchiveTextList(QWidget* parent = nullptr);

  // As ArchiveTextModel::SetRecords; the list starts at its top.
  void SetRecords(const archive::ArchiveRecords* records);
  // Marks record `number`'s line and scrolls it into view.
  void Follow(std::int64_t number);
  const ArchiveTextModel& Model() const { return model_; }

 signals:
  // The user chose record `number`'s line.
  void RecordChosen(int number);

 private:
  ArchiveTextModel model_;
  bool following_ = false;
};

}  // namespace kw::ui

#include "channel_panel.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>
#include <vector>

#include "caption_button.h"
#include "layout_fit.h"
#include "twips.h"
#include "value_box.h"

namespace kw::ui {
namespace {

const QColor kWhite(255, 255, 255);
const QColor kLightYellow(255, 255, 192);

struct GroupLayout {
  ChannelGroup Group;
  QRect Place;                         // in twips
  std::vector<std::vector<int>> Rows;  // channels, left to right
};

const std::array<GroupLayout, 3>& Layouts() {
  static const std::array<GroupLayout, 3> layouts = {{
      {ChannelGroup::CDH, QRect(120, 120, 10095, 1215), {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}}},
      {ChannelGroup::EPS,
       QRect(120, 1440, 10095, 2415),
       {{9, 10, 11}, {12, 13, 14}, {15, 16, 17}, {18, 19, 20}, {21, 22, 23}, {24, 25, 26}, {27, 28, 29}, {30, 31}}},
      {ChannelGroup::COM, QRect(120, 3960, 10095, 1455), {{32, 33, 34}, {35, 36, 37}, {38}, {39, 40, 41}}},
  }};
  return layouts;
}

void SetBase(QLineEdit* box, const QColor& colour) {
  QPalette palette = box->palette();
  palette.setColor(QPalette::Base, colour);
  box->setPalette(palette);
}

}  // namespace

ChannelPanel::ChannelPanel(QWidget* parent) : buttons_(new QButtonGroup(parent)) {
  buttons_->setExclusive(true);
  QFont bold = parent->font();
  bold.setBold(true);
  // Said outright: a font that leaves its weight open takes it from the
  // group box, whose title is bold.
  QFont normal = parent->font();
  normal.setBold(false);
  QFont valueFont = normal;
  valueFont.setStretch(80);

  for (const GroupLayout& layout : Layouts()) {
    auto* box = new QGroupBox(QString::fromLatin1(GroupName(layout.Group)), parent);
    box->setFont(bold);
    box->setGeometry(Twips(layout.Place.x(), layout.Place.y(), layout.Place.width(), layout.Place.height()));
    for (std::size_t r = 0; r < layout.Rows.size(); ++r) {
      for (std::size_t c = 0; c < layout.Rows[r].size(); ++c) {
        const int channel = layout.Rows[r][c];
        const int top = 360 + 240 * static_cast<int>(r);
        const int column = 3360 * static_cast<int>(c);

        const ChannelInfo& info = Channel(channel);
        auto* option = new CaptionButton(
            QString::fromLatin1(info.Caption.data(), static_cast<qsizetype>(info.Caption.size())), box);
        option->setFont(normal);
        option->setGeometry(Twips(120 + column, top, 1815, 255));
        buttons_->addButton(option, channel);

        auto* value = new ValueBox(box);
        value->setFont(valueFont);
        value->setGeometry(Twips(2040 + column, top, 735, 285));
        // The boxes are narrow: without the style's inner margin a value of
        // eight characters fits.
        value->setTextMargins(-2, 0, -2, 0);
        SetBase(value, kWhite);

        auto* unit = new QLabel(QString::fromLatin1(info.Unit.data(), static_cast<qsizetype>(info.Unit.size())), box);
        unit->setFont(normal);
        unit->setGeometry(Twips(2880 + column, top, channel == 30 || channel == 31 ? 495 : 375, 255));

        options_[Index(channel)] = option;
        values_[Index(channel)] = value;
        units_[Index(channel)] = unit;
      }
    }
  }
}

void ChannelPanel::FitWords(const QStringList& words) {
  for (int channel = 0; channel < kChannelCount; ++channel) {
    if (Channel(channel).Display != DisplayFormat::Boolean) continue;
    ValueBox* box = Value(channel);
    // Room up to the unit, or without one up to the next column's caption.
    const int room = Unit(channel)->text().isEmpty() ? Px(1440) - 4 : Unit(channel)->x() - box->x() - 1;
    const int wanted = std::min(LineEditWidthFor(*box, words), room);
    box->setGeometry(AtLeastWide(box->geometry(), wanted, Qt::LeftEdge));
  }
}

void ChannelPanel::Highlight(int channel) {
  // Only the boxes whose colour changes are touched: the outcome is the same
  // as repainting all 42, at a fraction of the cost.
  if (highlighted_ >= 0 && highlighted_ != channel) {
    SetBase(Value(highlighted_), kWhite);
  }
  SetBase(Value(channel), kLightYellow);
  highlighted_ = channel;
}

}  // namespace kw::ui

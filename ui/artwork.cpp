/*
 * Draws the program's pictures with QPainter. One shared routine draws the satellite around a
 * centre point, sized by one unit: two ruled solar wings on short struts, a shaded cube body, and
 * a whip antenna ending in a ball. The icon paints it in dark blue cells on a transparent square,
 * and ProgramIcon gathers three sizes of it. The About picture paints stars and the Earth's limb
 * on a near-black ground, then the satellite in greys, and returns it as greyscale.
 */
#include "artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <array>

namespace kw::ui {
namespace {

// A cube body with two solar wings and a whip antenna, centred on `centre`,
// `unit` pixels to the side of the body.
void DrawSatellite(QPainter& p, QPointF centre, qreal unit, const QColor& body, const QColor& cells,
                   const QColor& lines) {
  const QRectF cube(centre.x() - unit / 2, centre.y() - unit / 2, unit, unit);
  const qreal wingWidth = unit * 1.6;
  const qreal wingHeight = unit * 0.7;
  // The wings mirror each other: -1 builds to the left of the body and +1 to the right, each 0.15
  // unit clear of the body, with a strut drawn across the gap.
  for (const int side : {-1, 1}) {
    const qreal inner = side < 0 ? cube.left() - unit * 0.15 : cube.right() + unit * 0.15;
    // On the left the wing ends at `inner`; on the right it starts there.
    const QRectF wing = side < 0 ? QRectF(inner - wingWidth, centre.y() - wingHeight / 2, wingWidth, wingHeight)
                                 : QRectF(inner, centre.y() - wingHeight / 2, wingWidth, wingHeight);
    p.setPen(QPen(lines, unit / 40));
    p.drawLine(QPointF(side < 0 ? cube.left() : cube.right(), centre.y()), QPointF(inner, centre.y()));
    p.setBrush(cells);
    p.drawRect(wing);
    // Three vertical lines and the one across the middle split each wing into eight cells.
    for (int i = 1; i < 4; ++i) {
      const qreal x = wing.left() + wing.width() * i / 4;
      p.drawLine(QPointF(x, wing.top()), QPointF(x, wing.bottom()));
    }
    p.drawLine(QPointF(wing.left(), wing.center().y()), QPointF(wing.right(), wing.center().y()));
  }
  // Lighter at the top-left corner, darker at the bottom-right.
  QLinearGradient shade(cube.topLeft(), cube.bottomRight());
  shade.setColorAt(0, body.lighter(130));
  shade.setColorAt(1, body.darker(130));
  p.setBrush(shade);
  p.setPen(QPen(lines, unit / 30));
  p.drawRect(cube);
  // The antenna leans up and to the right from the middle of the body's top edge.
  p.drawLine(QPointF(centre.x(), cube.top()), QPointF(centre.x() + unit * 0.45, cube.top() - unit * 0.6));
  p.setBrush(lines);
  p.drawEllipse(QPointF(centre.x() + unit * 0.45, cube.top() - unit * 0.6), unit / 18, unit / 18);
}

}  // namespace

QImage ProgramIconImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The centre sits a tenth of the size below the middle, so the antenna has room above; at 32
  // pixels the body is 10 pixels wide, centred at (16, 19.2), and the antenna tip lies 6 pixels
  // above its top.
  DrawSatellite(p, QPointF(size / 2.0, size / 2.0 + size / 10.0), size / 3.2, QColor(200, 200, 205),
                QColor(40, 70, 150), QColor(20, 20, 30));
  return image;
}

QIcon ProgramIcon() {
  QIcon icon;
  // When the icon is drawn, QIcon takes whichever of these sizes fits best.
  for (const int size : {16, 32, 64}) {
    icon.addPixmap(QPixmap::fromImage(ProgramIconImage(size)));
  }
  return icon;
}

QImage SatellitePicture() {
  QImage image(329, 234, QImage::Format_RGB32);
  image.fill(QColor(12, 12, 12));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  // Stars: a fixed seed, so the picture is the same every time.
  QRandomGenerator stars(2018);
  for (int i = 0; i < 90; ++i) {
    // bounded(135) gives 0 to 134, so star greys run from 120 to 254.
    const int grey = 120 + stars.bounded(135);
    p.setPen(QColor(grey, grey, grey));
    p.drawPoint(stars.bounded(329), stars.bounded(150));
  }
  // The Earth's limb below.
  QRadialGradient earth(QPointF(164, 620), 480);
  earth.setColorAt(0.88, QColor(150, 150, 150));
  earth.setColorAt(0.97, QColor(90, 90, 90));
  earth.setColorAt(1.0, QColor(30, 30, 30));
  p.setPen(Qt::NoPen);
  p.setBrush(earth);
  p.drawEllipse(QPointF(164, 620), 480, 480);

  DrawSatellite(p, QPointF(164, 98), 46, QColor(190, 190, 190), QColor(70, 70, 80), QColor(230, 230, 230));
  // The painter is ended before the image is converted.
  p.end();
  return image.convertToFormat(QImage::Format_Grayscale8);
}

}  // namespace kw::ui

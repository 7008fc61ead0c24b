/*
 * Builds the About window by hand at fixed positions given in twips and converted to pixels, then
 * fills in the version and disclaimer texts through Load once the labels exist. The window deletes
 * itself when closed and centres itself on its screen the first time it is shown.
 */
#include "about_window.h"

#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

#include "artwork.h"
#include "layout_font.h"
#include "twips.h"

namespace kw::ui {

const char* const kDisclaimer =
    "THE KITTIWAKE TELEMETRY DECODER COMES AS IS. ITS MAKERS GIVE NO WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, "
    "THAT IT IS FIT FOR A PARTICULAR PURPOSE, THAT IT WORKS WITHOUT ERRORS OR THAT THE VALUES IT SHOWS AND WRITES "
    "ARE CORRECT. YOU USE IT AT YOUR OWN RISK. THE MAKERS ACCEPT NO LIABILITY FOR DAMAGES OF ANY KIND, DIRECT OR "
    "INDIRECT, INCLUDING ANY LOSS OF DATA AND DECISIONS TAKEN ON THE STRENGTH OF DECODED TELEMETRY, THAT ARISE FROM "
    "USING THIS SOFTWARE OR FROM BEING UNABLE TO USE IT.";

namespace {

// The label is parented to `parent`, which owns and deletes it; the returned pointer serves only
// for further setup.
QLabel* Label(QWidget* parent, const QRect& place, const QString& text = {}) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(place);
  return label;
}

}  // namespace

AboutWindow::AboutWindow() {
  // Closing destroys the window, so whoever opens it must not keep its pointer afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Info"));
  // Custom hints that keep only the title, system menu and close button, so the window has no
  // minimise or maximise button.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  // A fixed size, so the absolute label positions below always fit.
  setFixedSize(Px(9105), Px(4965));
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);
  QFont font = LayoutFont(this->font());
  setFont(font);

  QLabel* title = Label(this, Twips(120, 120, 3855, 375), QStringLiteral("KITTIWAKE Telemetry Decoder"));
  QFont titleFont = font;
  titleFont.setPointSizeF(13.5);
  title->setFont(titleFont);

  Label(this, Twips(120, 600, 3855, 255), QStringLiteral("Beacon decoder for ground stations"));
  Label(this, Twips(120, 840, 3855, 255), QStringLiteral("KITTIWAKE ground segment team"));
  Label(this, Twips(120, 1080, 3855, 255), QStringLiteral("Free for the mission's stations"));

  auto* frame = new QGroupBox(this);
  frame->setGeometry(Twips(120, 1440, 3375, 615));
  frame->setPalette(white);
  frame->setAutoFillBackground(true);
  // Placed relative to the group box, so its coordinates start at the frame's corner, not the
  // window's.
  version_ = Label(frame, Twips(120, 240, 3135, 255));
  version_->setAlignment(Qt::AlignCenter);

  Label(this, Twips(120, 2280, 3855, 255), QStringLiteral("Questions: the team's issue tracker"));
  Label(this, Twips(120, 2520, 3855, 255), QStringLiteral("Values as the satellite sends them"));

  QLabel* picture = Label(this, Twips(4080, 120, 4935, 3510));
  picture->setPixmap(QPixmap::fromImage(SatellitePicture()));
  picture->setAlignment(Qt::AlignCenter);

  disclaimer_ = Label(this, Twips(120, 3720, 8895, 1095));
  QFont small = font;
  // Font families tried in order, falling back to the window's own family.
  small.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), font.family()});
  disclaimer_->setFont(small);
  disclaimer_->setWordWrap(true);
  disclaimer_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QPalette grey = disclaimer_->palette();
  grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
  disclaimer_->setPalette(grey);

  Load();
}

void AboutWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Centred only once, so later shows keep wherever the user moved it. move() sets the frame's
  // top-left, so the shift between the two centres is added to pos().
  if (const QScreen* screen = this->screen(); screen != nullptr && !centred_) {
    centred_ = true;
    move(screen->availableGeometry().center() - frameGeometry().center() + pos());
  }
}

void AboutWindow::Load() {
  version_->setText(QString::fromLatin1(kVersionText));
  disclaimer_->setText(QString::fromLatin1(kDisclaimer));
}

}  // namespace kw::ui

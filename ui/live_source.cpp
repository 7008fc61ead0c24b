#include "live_source.h"

#include "newest_line_follower.h"

namespace kw::ui {

void LiveSource::Attach(RecordViews& views) {
  LogSource::Attach(views);
  views.TextFollower->SetActive(true);
}

}  // namespace kw::ui

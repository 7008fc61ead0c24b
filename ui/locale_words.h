#pragma once

#include <QLocale>

#include "value_format.h"

namespace kw::ui {

// The decimal separator and the words for true and false of `locale`, for
// the record view and the exports. Languages without words of their own get
// English True and False.
FormatOptions FormatOptionsFor(const QLocale& locale);

}  // namespace kw::ui

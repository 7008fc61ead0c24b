#pragma once
// The value scale both charts draw: about four steps of 1, 2 or 5 times a
// power of ten with the ends on a step, and labels written as the record
// view writes values (the locale's decimal separator, no group separators).
// Counters and raw bytes have no values between whole numbers, so a scale of
// whole values steps by whole numbers and its labels have no decimals;
// measured values get one decimal more than the step needs.

#include <QLocale>
#include <QString>

namespace kw::ui {

struct ValueScale {
  double Low = 0.0;
  double High = 1.0;
  double Step = 0.25;
  int Decimals = 2;

  int TickCount() const;
  // `value` as a label of this scale.
  QString Label(const QLocale& locale, double value) const;
};

// The scale for values from `lowest` to `highest`; `fromZero` for bars,
// which grow from zero and would misstate their length on a scale without
// it; `whole` when every value is a whole number.
ValueScale ScaleFor(double lowest, double highest, bool fromZero, bool whole);

// Decimals of a value read out under the mouse on a scale of `decimals`:
// none for whole values, else finer than the scale, to a thousandth at least.
int ReadoutDecimals(int decimals);

// `locale` as the charts write numbers: "2000000", not "2,000,000".
QLocale ChartLocale(QLocale locale);

}  // namespace kw::ui

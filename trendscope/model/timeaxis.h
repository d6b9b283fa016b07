#pragma once
// Arithmetic of the oscilloscope's time axes, shared by the groups, the time lines and the views.
//
// Times are 100-ns ticks (TimeUlvo); a scale is ticks per pixel column. Every function here is
// pure except labelWidth and textLineHeight, which measure the application font (they need a
// QGuiApplication; without one they measure Qt's default font).
#include "core/types/timeulvo.h"

#include <QString>
#include <QtGlobal>

namespace trendscope {

// The interpolation of an animated time range (QVariantAnimation): each end as
// from + (to - from) x progress in double, cut to whole ticks.
TimeUlvoRange interpolateRange(const TimeUlvoRange& from, const TimeUlvoRange& to, qreal progress);
// Registers it, and the meta-types the model's signals carry; called once at start (idempotent).
void registerAxisTypes();

// Both ends equal.
inline bool sameRange(const TimeUlvoRange& a, const TimeUlvoRange& b) { return a.start() == b.start() && a.stop() == b.stop(); }

// The scale limits: 5 µs and 6 hours per pixel.
qint64 minScaleTime();
qint64 maxScaleTime();
qint64 clampScaleTime(qint64 scale);

// A pixel count from a (time) difference: half values round up, also below zero
// (-2.5 gives -2, 2.5 gives 3). Values past the int range saturate; NaN gives 0.
int roundPixels(double d);
// The same rounding into 64-bit ticks (for scales), saturating likewise.
qint64 roundTicks(double d);

// The label step for a span: the first entry of the axis table (10 µs ... 10 days) not below
// the span, 30 days when the span exceeds them all.
qint64 labelStepForSpan(qint64 span);

// "hh:mm:ss.zzzuuu" up to 1 ms, "hh:mm:ss.zzz" up to 1 s, "hh:mm:ss" up to 1 min, "hh:mm" up to
// 1 h, else "hh:mm\ndd/MM/yyyy".
QString timeFormatForScale(qint64 step);

// Width of "00:00:00.000" in the application font x 16 / 10; never below 1, so that a step
// divided by it is defined.
int labelWidth();
// The application font's height + 15: the lane height of logic graphs.
int textLineHeight();

// A duration rounded for display: up to 1 s unchanged, up to 1 min down to 100 ms, up to 1 h
// down to whole seconds, up to a day down to whole minutes, beyond down to whole hours.
qint64 roundDurationForDisplay(qint64 span);

} // namespace trendscope

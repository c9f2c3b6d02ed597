#pragma once

#include <QString>

#include <optional>

// The time a conversion still needs, estimated from how long it has run and the fraction of it
// done, assuming the rest goes at the same pace. Nothing while the estimate would be a guess:
// before a second has passed or a hundredth of the work is done.
std::optional<qint64> EstimateSecondsLeft(qint64 elapsedMilliseconds, double fraction);

// The estimate as the window shows it, rounded as a person would say it: "about 5 seconds left"
// (in steps of five seconds), "about 1 minute left", "about 12 minutes left", "about 2 hours left".
QString TimeLeftText(qint64 seconds);

/*
 * Turns how long a conversion has run, and how much of it is done, into an estimate of the seconds
 * left. It then turns that estimate into translated wording at the scale of seconds, minutes or
 * hours. EstimateSecondsLeft gives nothing for runs too short to judge, and TimeLeftText rounds
 * each scale the way a person would say it.
 */
#include "app/TimeLeft.hpp"

#include <QCoreApplication>

#include <algorithm>

#include <cmath>

namespace
{
    constexpr qint64 ShortestMeaningfulRun = 1000;
    constexpr double SmallestMeaningfulFraction = 0.01;
    constexpr qint64 SecondsStep = 5;
    constexpr qint64 Minute = 60;
    constexpr qint64 Hour = 60 * Minute;

    QString translated(const char* text)
    {
        return QCoreApplication::translate("TimeLeft", text);
    }
}

std::optional<qint64> EstimateSecondsLeft(qint64 elapsedMilliseconds, double fraction)
{
    // Written as a negated comparison so that a NaN fraction is refused too. Example: 2000 ms at
    // 0.25 gives 2000 × 0.75 / 0.25 / 1000 = 6 seconds.
    if (elapsedMilliseconds < ShortestMeaningfulRun || !(fraction >= SmallestMeaningfulFraction))
    {
        return std::nullopt;
    }
    // A fraction above 1 is clamped so the estimate never goes below zero.
    const double done = std::min(fraction, 1.0);
    const double left = static_cast<double>(elapsedMilliseconds) * (1.0 - done) / done / 1000.0;
    return static_cast<qint64>(std::ceil(left));
}

QString TimeLeftText(qint64 seconds)
{
    if (seconds < Minute)
    {
        // Never "about 0 seconds": while anything is left, at least one step is.
        const qint64 rounded = std::max<qint64>(SecondsStep, (seconds + SecondsStep - 1) / SecondsStep * SecondsStep);
        // The rounding goes up to the next multiple of five with a floor of five: 0 becomes 5, 7
        // becomes 10, and 56 becomes 60, which reads as a minute.
        return rounded >= Minute ? translated("about 1 minute left")
                                 : translated("about %1 seconds left").arg(rounded);
    }
    if (seconds < Hour)
    {
        // Rounds to the nearest minute: 89 s gives (89 + 30) / 60 = 1, and 3570 s gives 60, which
        // is said as an hour.
        const qint64 minutes = (seconds + Minute / 2) / Minute;
        if (minutes >= Minute)
        {
            return translated("about 1 hour left");
        }
        return minutes == 1 ? translated("about 1 minute left") : translated("about %1 minutes left").arg(minutes);
    }
    // Rounds to the nearest hour: 5400 s gives (5400 + 1800) / 3600 = 2.
    const qint64 hours = (seconds + Hour / 2) / Hour;
    return hours == 1 ? translated("about 1 hour left") : translated("about %1 hours left").arg(hours);
}

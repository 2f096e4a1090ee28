#include "SchedulingProbe.h"

#include <juce_core/juce_core.h>

#include <algorithm>

SchedulingProbe::SchedulingProbe()
    : thread ([this]
          { run(); })
{
}

SchedulingProbe::~SchedulingProbe()
{
    stop = true;
    thread.join();
}

void SchedulingProbe::run()
{
    while (! stop)
    {
        const auto asleep = juce::Time::getMillisecondCounterHiRes();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        const auto awake = juce::Time::getMillisecondCounterHiRes();

        if (awake - asleep > 1.0 + stallThresholdMs)
        {
            const std::scoped_lock guard (lock);
            if (stalls.size() < maxStalls)
                stalls.push_back ({ asleep + 1.0, awake });
        }
    }
}

double SchedulingProbe::longestStallDuring (double from, double to) const
{
    const std::scoped_lock guard (lock);
    double longest = 0.0;

    for (const auto& stall : stalls)
        if (stall.from < to && stall.to > from)
            longest = std::max (longest, stall.to - stall.from);

    return longest;
}

double SchedulingProbe::longestStall() const
{
    const std::scoped_lock guard (lock);
    double longest = 0.0;

    for (const auto& stall : stalls)
        longest = std::max (longest, stall.to - stall.from);

    return longest;
}

int SchedulingProbe::stallCount() const
{
    const std::scoped_lock guard (lock);
    return (int) stalls.size();
}

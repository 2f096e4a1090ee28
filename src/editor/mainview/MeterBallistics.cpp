/*
 * Turns linear peaks into falling levels, held peaks and segment numbers that both meters draw
 * from.
 */
#include "MeterBallistics.h"

#include <algorithm>
#include <cmath>

namespace lumo::editor::mainview
{
    float meterProportion (float value) noexcept
    {
        // 0.001 is -60 dBFS; leaving here also keeps zero out of the logarithm. 0.5 gives about -6
        // dB, so 0.9.
        if (value <= 0.001f)
            return 0.0f;

        const auto decibels = std::max (20.0f * std::log10 (value), -100.0f);
        return std::clamp ((decibels + 60.0f) / 60.0f, 0.0f, 1.0f);
    }

    void MeterBallistics::update (float newPeak) noexcept
    {
        level = std::max (level * 0.86f, newPeak);

        if (newPeak >= peakHold)
        {
            peakHold = newPeak;
            holdTicks = holdLength;
        }
        else if (--holdTicks <= 0)
        {
            // The counter keeps counting down; only a new higher peak resets it.
            peakHold *= 0.9f;
        }
    }

    int holdSegment (float peakHold, int count) noexcept
    {
        const auto held = meterProportion (peakHold);
        if (held <= 0.001f)
            return -1;

        // Full scale gives count itself, hence the clamp to the top index.
        return std::clamp ((int) ((float) count * held), 0, count - 1);
    }

    int litSegments (float level, int count) noexcept
    {
        // With 10 segments, 0.25 lights 3: the third one's centre is at 0.25.
        return std::clamp ((int) std::floor (meterProportion (level) * (float) count + 0.5f), 0, count);
    }

} // namespace lumo::editor::mainview

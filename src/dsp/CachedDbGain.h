#pragma once

#include "GainLaw.h"

#include <juce_core/juce_core.h>

namespace lumo::dsp
{
    /** dbToGain for one parameter, recomputed only when the parameter's value changes: the
        audio thread asks every block, the value rarely moves. Audio thread only. */
    class CachedDbGain
    {
    public:
        explicit CachedDbGain (float floorDb) noexcept : floor (floorDb) {}

        float operator() (float decibels) noexcept
        {
            if (! juce::exactlyEqual (decibels, lastDecibels))
            {
                lastDecibels = decibels;
                lastGain = dbToGain (decibels, floor);
            }
            return lastGain;
        }

    private:
        float floor;
        float lastDecibels = 0.0f;
        float lastGain = dbToGain (0.0f, floor);
    };

} // namespace lumo::dsp

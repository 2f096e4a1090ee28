/*
 * Turns decibels into linear gain by formula, and into fader position and back through one shared
 * table, searched by either column, so within its range the two directions undo each other but for
 * rounding.
 */
#include "GainLaw.h"

#include <array>
#include <cmath>

namespace lumo::dsp
{
    namespace
    {
        struct Breakpoint
        {
            float decibels, position;
        };

        // Both columns must rise strictly: the searches stop at the first upper end that reaches
        // the value, and interpolate divides by the segment's width.
        constexpr std::array<Breakpoint, 7> masterLaw { { { -100.0f, 0.00f },
            { -40.0f, 0.10f },
            { -30.0f, 0.22f },
            { -20.0f, 0.37f },
            { -10.0f, 0.55f },
            { 0.0f, 0.75f },
            { 10.0f, 1.00f } } };

        float interpolate (float x, float x0, float x1, float y0, float y1)
        {
            return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
        }

        // Only a NaN fails every comparison below; it clamps to neither end, and lands on the top.
        float clampOrPass (float value, float low, float high)
        {
            return value < low ? low : (high < value ? high : value);
        }
    }

    float dbToGain (float decibels, float floor)
    {
        // A level equal to the floor is already silent, and a NaN fails the comparison, so it
        // gives 0 too.
        if (decibels > floor && decibels > -100.0f)
            return std::pow (10.0f, decibels * 0.05f);

        return 0.0f;
    }

    float masterToNormalised (float decibels)
    {
        const auto x = clampOrPass (decibels, -100.0f, 10.0f);

        // For -25 dB the search stops at the -20 dB end: 0.22 + 0.15 * 5 / 10 = 0.295.
        for (size_t i = 0; i + 1 < masterLaw.size(); ++i)
            if (masterLaw[i + 1].decibels >= x)
                return interpolate (x, masterLaw[i].decibels, masterLaw[i + 1].decibels,
                    masterLaw[i].position, masterLaw[i + 1].position);

        return 1.0f;
    }

    float normalisedToMaster (float position)
    {
        const auto x = clampOrPass (position, 0.0f, 1.0f);

        // For 0.65 it stops at the 0.75 end: -10 + 10 * 0.10 / 0.20 = -5 dB.
        for (size_t i = 0; i + 1 < masterLaw.size(); ++i)
            if (masterLaw[i + 1].position >= x)
                return interpolate (x, masterLaw[i].position, masterLaw[i + 1].position,
                    masterLaw[i].decibels, masterLaw[i + 1].decibels);

        return 10.0f;
    }

} // namespace lumo::dsp

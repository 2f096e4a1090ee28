#include "dsp/GainLaw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace lumo::dsp;

namespace
{
    TEST (MasterLaw, BreakpointsMapBothWays)
    {
        const std::pair<float, float> breakpoints[] {
            { -100.0f, 0.0f },
            { -40.0f, 0.10f },
            { -30.0f, 0.22f },
            { -20.0f, 0.37f },
            { -10.0f, 0.55f },
            { 0.0f, 0.75f },
            { 10.0f, 1.0f },
        };
        for (auto [decibels, position] : breakpoints)
        {
            EXPECT_NEAR (masterToNormalised (decibels), position, 1.0e-6f) << decibels;
            EXPECT_NEAR (normalisedToMaster (position), decibels, 1.0e-4f) << position;
        }
    }

    TEST (MasterLaw, InterpolatesBetweenBreakpointsAndClamps)
    {
        EXPECT_NEAR (normalisedToMaster (0.5f), -12.78f, 0.01f);
        EXPECT_NEAR (normalisedToMaster (0.05f), -70.0f, 1.0e-4f);
        EXPECT_NEAR (masterToNormalised (-6.0f), 0.63f, 1.0e-6f);
        EXPECT_NEAR (masterToNormalised (3.0f), 0.825f, 1.0e-6f);

        EXPECT_EQ (masterToNormalised (-200.0f), 0.0f);
        EXPECT_EQ (masterToNormalised (50.0f), 1.0f);
        EXPECT_EQ (normalisedToMaster (-1.0f), -100.0f);
        EXPECT_EQ (normalisedToMaster (2.0f), 10.0f);

        const auto nan = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ (masterToNormalised (nan), 1.0f);
        EXPECT_EQ (normalisedToMaster (nan), 10.0f);
    }

    TEST (DbToGain, IsSilentAtOrBelowTheFloorAndAtMinus100)
    {
        EXPECT_FLOAT_EQ (dbToGain (0.0f, -1000.0f), 1.0f);
        EXPECT_FLOAT_EQ (dbToGain (20.0f, -1000.0f), 10.0f);
        EXPECT_NEAR (dbToGain (-15.0f, -59.9f), 0.1778f, 1.0e-4f);

        EXPECT_EQ (dbToGain (-59.9f, -59.9f), 0.0f);
        EXPECT_EQ (dbToGain (-60.0f, -59.9f), 0.0f);
        EXPECT_GT (dbToGain (-59.8f, -59.9f), 0.0f);
        EXPECT_EQ (dbToGain (-99.0f, -99.0f), 0.0f);
        EXPECT_EQ (dbToGain (-100.0f, -1000.0f), 0.0f);
        EXPECT_GT (dbToGain (-99.9f, -1000.0f), 0.0f);
    }
}

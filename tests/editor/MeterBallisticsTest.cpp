#include "editor/mainview/MeterBallistics.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace lumo::editor::mainview;

namespace
{
    TEST (MeterBallistics, ProportionIsLinearInDecibelsFromMinus60ToFullScale)
    {
        struct Case
        {
            float value, proportion;
        };
        const Case cases[] {
            { 0.0f, 0.0f },
            { 0.001f, 0.0f },
            { 0.0011f, 0.0138f },
            { 0.01f, 1.0f / 3.0f },
            { 0.1f, 2.0f / 3.0f },
            { 0.5f, 0.8995f },
            { 1.0f, 1.0f },
            { 4.0f, 1.0f },
            { -1.0f, 0.0f },
        };
        for (const auto& c : cases)
            EXPECT_NEAR (meterProportion (c.value), c.proportion, 1.0e-3f) << c.value;
    }

    TEST (MeterBallistics, LevelFallsBy086AndThePeakHoldsThenFalls)
    {
        struct Case
        {
            int holdLength;
        };
        const Case cases[] {
            { 30 },
            { 45 },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.holdLength);
            MeterBallistics meter (c.holdLength);
            meter.update (1.0f);
            EXPECT_EQ (meter.level, 1.0f);
            EXPECT_EQ (meter.peakHold, 1.0f);

            for (int tick = 1; tick < c.holdLength; ++tick)
            {
                meter.update (0.0f);
                EXPECT_NEAR (meter.level, std::pow (0.86f, (float) tick), 1.0e-5f);
                EXPECT_EQ (meter.peakHold, 1.0f) << "held at tick " << tick;
            }
            meter.update (0.0f);
            EXPECT_NEAR (meter.peakHold, 0.9f, 1.0e-6f) << "falls on the tick the hold runs out";
            meter.update (0.0f);
            EXPECT_NEAR (meter.peakHold, 0.81f, 1.0e-6f) << "and on every tick after";

            meter.update (0.5f);
            EXPECT_NEAR (meter.peakHold, 0.729f, 1.0e-6f) << "a lower peak does not reset the hold";
            meter.update (0.8f);
            EXPECT_EQ (meter.peakHold, 0.8f) << "a higher one does";
            EXPECT_EQ (meter.holdTicks, c.holdLength);
        }
    }

    TEST (MeterBallistics, HoldSegmentDisappearsAtMinus60)
    {
        EXPECT_EQ (holdSegment (1.0f, 40), 39);
        EXPECT_EQ (holdSegment (0.1f, 40), 26);
        EXPECT_EQ (holdSegment (0.001f, 40), -1);
        EXPECT_EQ (holdSegment (0.0f, 11), -1);
    }

} // namespace

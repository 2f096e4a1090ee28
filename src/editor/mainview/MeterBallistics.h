#pragma once

namespace lumo::editor::mainview
{
    /** A linear peak value on the meters' scale: 0 at -60 dBFS and below, 1 at full scale and
        above, linear in decibels between. */
    float meterProportion (float value) noexcept;

    /** One meter channel's display: a level that falls by 0.86 per timer tick and a peak held
        for a number of ticks, then falling by 0.9 per tick. Fed on the editor's 33 ms timer with
        the peak the mix recorded since the previous tick. */
    struct MeterBallistics
    {
        explicit MeterBallistics (int holdTicksAfterPeak) noexcept : holdLength (holdTicksAfterPeak) {}

        void update (float newPeak) noexcept;

        float level = 0.0f;
        float peakHold = 0.0f;
        int holdTicks = 0;
        int holdLength;
    };

    /** The segment that shows the held peak, or -1 when there is none. */
    int holdSegment (float peakHold, int count) noexcept;

    /** How many segments from the bottom a level lights (each is lit from its centre up). */
    int litSegments (float level, int count) noexcept;

} // namespace lumo::editor::mainview

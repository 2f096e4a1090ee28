#pragma once

#include "KWeighting.h"

#include <array>

namespace lumo::dsp
{
    /** The momentary (400 ms) and short-term (3 s) windows over K-weighted stereo, on a grid of
        10 ms steps, ten to each 100 ms block (a block of 4410 frames at 44.1 kHz has steps of 441;
        where a rate's 100 ms does not split in ten, the steps differ by a frame and blocks stay
        exact). The windows slide by a step: the last 40 steps, the last 300. Before a window is
        full, what came before counts as silence, as the standard's windows do.

        Not thread-safe: one thread (the loudness meter's) prepares, adds and reads. Never
        allocates. */
    class LoudnessWindows
    {
    public:
        void prepare (double sampleRate) noexcept;
        void reset() noexcept;

        /** How many frames add() may take before the current step ends (at least 1). */
        int framesLeftInStep() const noexcept { return stepLength (stepInBlock) - framesInStep; }

        /** Takes at most framesLeftInStep() interleaved stereo frames; true when they end a step. */
        bool add (const float* interleaved, int frames) noexcept;

        /** True when the step that just ended also ended a 100 ms block. */
        bool blockJustEnded() const noexcept { return stepInBlock == 0 && stepsDone > 0; }

        /** Steps ended since the reset (or the rate changed). */
        long long steps() const noexcept { return stepsDone; }

        /** The mean square of the weighted channels over the window, summed: BS.1770's energy,
            whose loudness is -0.691 + 10 log10 (energy). */
        double momentaryEnergy() const noexcept { return energyOver (momentarySteps); }
        double shortTermEnergy() const noexcept { return energyOver (shortTermSteps); }

        static constexpr int stepsPerBlock = 10;
        static constexpr int momentarySteps = 40;
        static constexpr int shortTermSteps = 300;

    private:
        struct Step
        {
            double sumOfSquares = 0.0;
            int frames = 0;
        };

        int stepLength (int step) const noexcept;
        double energyOver (int steps) const noexcept;

        KWeighting weighting;
        int blockFrames = 4800;
        int stepInBlock = 0;
        int framesInStep = 0;
        double sumInStep = 0.0;
        long long stepsDone = 0;

        std::array<Step, shortTermSteps> ended {}; // the last steps, newest at `newest`
        int newest = 0;
    };

} // namespace lumo::dsp

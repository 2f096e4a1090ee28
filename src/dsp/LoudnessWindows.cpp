#include "LoudnessWindows.h"

#include <cmath>

namespace lumo::dsp
{
    void LoudnessWindows::prepare (double sampleRate) noexcept
    {
        weighting.prepare (sampleRate);
        // As libebur128 counts 100 ms, so blocks end where they did before.
        blockFrames = (int) ((std::lround (sampleRate) + 5) / 10);
        if (blockFrames < stepsPerBlock)
            blockFrames = stepsPerBlock;
        reset();
    }

    void LoudnessWindows::reset() noexcept
    {
        weighting.reset();
        stepInBlock = 0;
        framesInStep = 0;
        sumInStep = 0.0;
        stepsDone = 0;
        newest = 0;
        // Silence before the first audio, each step as long as it would have been.
        for (int i = 0; i < shortTermSteps; ++i)
            ended[(size_t) i] = { 0.0, stepLength (i % stepsPerBlock) };
    }

    int LoudnessWindows::stepLength (int step) const noexcept
    {
        return (step + 1) * blockFrames / stepsPerBlock - step * blockFrames / stepsPerBlock;
    }

    bool LoudnessWindows::add (const float* interleaved, int frames) noexcept
    {
        weighting.addSquares (interleaved, frames, sumInStep);
        framesInStep += frames;
        if (framesInStep < stepLength (stepInBlock))
            return false;

        newest = (newest + 1) % shortTermSteps;
        ended[(size_t) newest] = { sumInStep, framesInStep };
        sumInStep = 0.0;
        framesInStep = 0;
        stepInBlock = (stepInBlock + 1) % stepsPerBlock;
        ++stepsDone;
        return true;
    }

    double LoudnessWindows::energyOver (int steps) const noexcept
    {
        // Summed afresh (300 additions at most, ten times a second): a running sum would gather
        // rounding over an eight-hour show.
        auto sum = 0.0;
        long long frames = 0;
        for (int i = 0, at = newest; i < steps; ++i, at = (at + shortTermSteps - 1) % shortTermSteps)
        {
            sum += ended[(size_t) at].sumOfSquares;
            frames += ended[(size_t) at].frames;
        }
        return frames > 0 ? sum / (double) frames : 0.0;
    }

} // namespace lumo::dsp

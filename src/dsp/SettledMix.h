#pragma once

namespace lumo::dsp
{
    /** The mix of a chunk whose gains do not move, in one pass that also finds the output peaks:
        out = v × (g × mic + pd × in) per channel, every sample computed with the same operations in
        the same order as the per-sample mix, so the result is identical bit for bit. mic may be
        null (no microphone: g × 0). */
    struct SettledMix
    {
        float peakLeft = 0.0f;
        float peakRight = 0.0f;

        static SettledMix run (const float* inputLeft, const float* inputRight, const float* mic,
            float g, float pd, float v, float* outLeft, float* outRight, int numFrames) noexcept;
    };

} // namespace lumo::dsp

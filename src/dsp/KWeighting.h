#pragma once

namespace lumo::dsp
{
    /** BS.1770-4's K-weighting of two channels: its high shelf then its high-pass, whose
        coefficients the standard gives for 48 kHz only.

        At another rate the filters are the 48 kHz ones carried over through their analogue
        prototype, with the bilinear transforms' frequency warping matched at 1 kHz: the
        weighting passes 1 kHz exactly as at 48 kHz whatever the rate, so a tone reads the same
        loudness at 44.1, 96 or 192 kHz as at 48 (a shelf designed afresh at each rate, as
        libebur128's is, passes it up to 0.02 dB lower at 192 kHz), and from 20 Hz to 20 kHz the
        weighting stays within 0.02 dB of the standard's at every rate from 44.1 to 384 kHz.

        Not thread-safe: one thread prepares and filters (the loudness meter's). Never allocates. */
    class KWeighting
    {
    public:
        void prepare (double sampleRate) noexcept;
        void reset() noexcept;

        /** Filters `frames` interleaved stereo frames and adds each channel's squared weighted
            samples to `sumOfSquares` (the two channels, both weighted 1, as R 128 has it). */
        void addSquares (const float* interleaved, int frames, double& sumOfSquares) noexcept;

        /** The weighting's gain at `frequency`, as a power ratio (tests, the note above). */
        double powerGainAt (double frequency) const noexcept;

        struct Biquad
        {
            double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        };

    private:
        struct Memory
        {
            double z1 = 0.0, z2 = 0.0;
        };

        static double step (const Biquad& f, Memory& m, double in) noexcept;

        double sampleRate = 48000.0;
        Biquad shelf, highPass;
        Memory memory[2][2]; // [channel][stage]
    };

} // namespace lumo::dsp

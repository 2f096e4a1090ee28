#pragma once

#include <cstdint>
#include <vector>

namespace lumo::dsp
{
    /** Loudness readings (gating blocks, or short-term values) since a reset, kept as a histogram
        of 0.01 LU bins from the absolute gate, −70 LUFS, to +10 LUFS: the same memory however long
        the show (about 94 KiB), and figures within 0.01 LU. Each bin also sums its readings' mean
        squares, so a mean of energies is exact and a bin's reading is its own mean, not its middle.
        Readings below the gate are left out; those above +10 LUFS fall in the top bin with their
        energy intact.

        Not thread-safe: one thread adds and asks (the meter's). add() and clear() never allocate. */
    class LoudnessHistogram
    {
    public:
        LoudnessHistogram();

        /** A reading as libebur128 gives it: the mean square of the K-weighted channels, summed. */
        void add (double energy) noexcept;
        void clear() noexcept;
        bool isEmpty() const noexcept { return total == 0; }

        /** The integrated loudness: the mean of the readings at or above the absolute gate and
            above `relativeGate` LU (negative) below the mean of those; minus infinity for none. */
        double gatedLoudness (double relativeGate) const noexcept;

        /** The loudness range: between the `low` and `high` percentiles (0 to 1) of the readings
            that pass the same two gates; 0 for none. */
        double range (double relativeGate, double low, double high) const noexcept;

        static double loudnessOf (double energy) noexcept;
        static double energyOf (double loudness) noexcept;

        static constexpr double lowest = -70.0, highest = 10.0, binWidth = 0.01;
        static constexpr int numBins = 8000;

    private:
        int firstBinAbove (double relativeGate) const noexcept;
        double binEnergy (int bin) const noexcept { return energies[(size_t) bin] / (double) counts[(size_t) bin]; }

        std::vector<std::uint32_t> counts;
        std::vector<double> energies;
        std::uint64_t total = 0;
        double totalEnergy = 0.0;
    };

} // namespace lumo::dsp

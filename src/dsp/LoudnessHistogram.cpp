#include "LoudnessHistogram.h"

#include <algorithm>
#include <cmath>

namespace lumo::dsp
{
    namespace
    {
        // BS.1770's offset between a K-weighted mean square and its loudness.
        constexpr double offset = -0.691;
    }

    LoudnessHistogram::LoudnessHistogram()
        : counts ((size_t) numBins, 0), energies ((size_t) numBins, 0.0)
    {
    }

    double LoudnessHistogram::loudnessOf (double energy) noexcept
    {
        return energy > 0.0 ? 10.0 * std::log10 (energy) + offset : -HUGE_VAL;
    }

    double LoudnessHistogram::energyOf (double loudness) noexcept
    {
        return std::pow (10.0, (loudness - offset) / 10.0);
    }

    void LoudnessHistogram::add (double energy) noexcept
    {
        const auto loudness = loudnessOf (energy);
        if (! (loudness >= lowest) || ! std::isfinite (energy))
            return;

        const auto bin = std::min (numBins - 1, (int) std::floor ((loudness - lowest) / binWidth));
        ++counts[(size_t) bin];
        energies[(size_t) bin] += energy;
        ++total;
        totalEnergy += energy;
    }

    void LoudnessHistogram::clear() noexcept
    {
        std::fill (counts.begin(), counts.end(), 0u);
        std::fill (energies.begin(), energies.end(), 0.0);
        total = 0;
        totalEnergy = 0.0;
    }

    // The bins whose readings pass the relative gate: those whose mean lies above it (a bin
    // straddling the gate is judged by its mean, 0.01 LU at most from any of its readings).
    int LoudnessHistogram::firstBinAbove (double relativeGate) const noexcept
    {
        const auto gate = totalEnergy / (double) total * std::pow (10.0, relativeGate / 10.0);
        auto bin = std::clamp ((int) std::floor ((loudnessOf (gate) - lowest) / binWidth), 0, numBins - 1);
        if (counts[(size_t) bin] > 0 && binEnergy (bin) <= gate)
            ++bin;
        return bin;
    }

    double LoudnessHistogram::gatedLoudness (double relativeGate) const noexcept
    {
        if (total == 0)
            return -HUGE_VAL;

        std::uint64_t count = 0;
        double energy = 0.0;
        for (auto bin = firstBinAbove (relativeGate); bin < numBins; ++bin)
        {
            count += counts[(size_t) bin];
            energy += energies[(size_t) bin];
        }
        return count > 0 ? loudnessOf (energy / (double) count) : -HUGE_VAL;
    }

    double LoudnessHistogram::range (double relativeGate, double low, double high) const noexcept
    {
        if (total == 0)
            return 0.0;

        const auto first = firstBinAbove (relativeGate);
        std::uint64_t count = 0;
        for (auto bin = first; bin < numBins; ++bin)
            count += counts[(size_t) bin];
        if (count == 0)
            return 0.0;

        // The readings in order, 0 to count - 1: the one at each percentile's place, rounded as
        // libebur128 rounds it.
        const auto lowIndex = (std::uint64_t) ((double) (count - 1) * low + 0.5);
        const auto highIndex = (std::uint64_t) ((double) (count - 1) * high + 0.5);
        double lowLoudness = 0.0, highLoudness = 0.0;
        std::uint64_t seen = 0;
        for (auto bin = first; bin < numBins; ++bin)
        {
            if (counts[(size_t) bin] == 0)
                continue;
            const auto before = seen;
            seen += counts[(size_t) bin];
            if (lowIndex >= before && lowIndex < seen)
                lowLoudness = loudnessOf (binEnergy (bin));
            if (highIndex >= before && highIndex < seen)
            {
                highLoudness = loudnessOf (binEnergy (bin));
                break;
            }
        }
        return std::max (0.0, highLoudness - lowLoudness);
    }

} // namespace lumo::dsp

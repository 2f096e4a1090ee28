#include "KWeighting.h"

#include <cmath>
#include <complex>

namespace lumo::dsp
{
    namespace
    {
        constexpr double pi = 3.14159265358979323846;
        constexpr double referenceRate = 48000.0;
        constexpr double matchedAt = 1000.0;

        // ITU-R BS.1770-4, table 1 (the shelf) and table 2 (the high-pass), at 48 kHz.
        constexpr KWeighting::Biquad referenceShelf { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
        constexpr KWeighting::Biquad referenceHighPass { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };

        struct Quadratic
        {
            double c0, c1, c2; // c0 + c1 x + c2 x²
        };

        /** The digital filter at 48 kHz taken to `rate`. Both bilinear transforms,
            s = c (1 - z⁻¹) / (1 + z⁻¹), use constants c that map `matchedAt` to one analogue
            frequency; with r = cRate / c48 the one rate's z⁻¹ becomes the other's through
            z48⁻¹ = ((1 - r) + (1 + r) z⁻¹) / ((1 + r) + (1 - r) z⁻¹), and a biquad stays one. */
        KWeighting::Biquad carriedTo (const KWeighting::Biquad& f, double rate) noexcept
        {
            const auto r = std::tan (pi * matchedAt / referenceRate) / std::tan (pi * matchedAt / rate);
            const double p = 1.0 - r, q = 1.0 + r; // z48⁻¹ = (p + q x) / (q + p x), x = z⁻¹

            // A quadratic in z48⁻¹, times (q + p x)², becomes a quadratic in x.
            const auto substitute = [p, q] (double k0, double k1, double k2) {
                return Quadratic { k0 * q * q + k1 * p * q + k2 * p * p,
                                   2.0 * k0 * p * q + k1 * (p * p + q * q) + 2.0 * k2 * p * q,
                                   k0 * p * p + k1 * p * q + k2 * q * q };
            };

            const auto numerator = substitute (f.b0, f.b1, f.b2);
            const auto denominator = substitute (1.0, f.a1, f.a2);
            const auto a0 = denominator.c0;
            return { numerator.c0 / a0, numerator.c1 / a0, numerator.c2 / a0, denominator.c1 / a0, denominator.c2 / a0 };
        }

        double powerGainOf (const KWeighting::Biquad& f, double frequency, double rate) noexcept
        {
            const auto x = std::polar (1.0, -2.0 * pi * frequency / rate);
            const auto h = (f.b0 + f.b1 * x + f.b2 * x * x) / (1.0 + f.a1 * x + f.a2 * x * x);
            return std::norm (h);
        }
    }

    void KWeighting::prepare (double rate) noexcept
    {
        sampleRate = rate;
        shelf = carriedTo (referenceShelf, rate);
        highPass = carriedTo (referenceHighPass, rate);
        reset();
    }

    void KWeighting::reset() noexcept
    {
        for (auto& channel : memory)
            for (auto& stage : channel)
                stage = {};
    }

    double KWeighting::step (const Biquad& f, Memory& m, double in) noexcept
    {
        // Transposed direct form II: in double, a filter at 38 Hz keeps its precision at 384 kHz.
        const auto out = f.b0 * in + m.z1;
        m.z1 = f.b1 * in - f.a1 * out + m.z2;
        m.z2 = f.b2 * in - f.a2 * out;
        return out;
    }

    void KWeighting::addSquares (const float* interleaved, int frames, double& sumOfSquares) noexcept
    {
        auto sum = 0.0;
        for (int i = 0; i < frames; ++i)
        {
            for (int channel = 0; channel < 2; ++channel)
            {
                auto& m = memory[channel];
                const auto weighted = step (highPass, m[1], step (shelf, m[0], (double) interleaved[2 * i + channel]));
                sum += weighted * weighted;
            }
        }
        sumOfSquares += sum;
    }

    double KWeighting::powerGainAt (double frequency) const noexcept
    {
        return powerGainOf (shelf, frequency, sampleRate) * powerGainOf (highPass, frequency, sampleRate);
    }

} // namespace lumo::dsp

#include "SettledMix.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LUMO_SETTLED_MIX_SSE 1
#endif

// Eight frames at a time where the processor has AVX, chosen at run time so the plug-in still
// loads on any x86-64 processor.
#if LUMO_SETTLED_MIX_SSE && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define LUMO_SETTLED_MIX_AVX 1
#endif

namespace lumo::dsp
{
    namespace
    {
        inline float mixSample (float gm, float pd, float v, float x) noexcept
        {
            return v * (gm + pd * x);
        }

        inline float largestLane (const float* lanes, int count) noexcept
        {
            return *std::max_element (lanes, lanes + count);
        }

#if LUMO_SETTLED_MIX_AVX
        // Decided once while the library loads, never on the audio thread.
        const bool processorHasAvx = []
        {
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx") != 0;
        }();

        // The same multiplications and additions as below, in the same order. AVX only, never FMA:
        // a fused multiply-add rounds once and would change the result's bits.
        __attribute__ ((target ("avx"))) int runEightAtATime (const float* inputLeft, const float* inputRight, const float* mic,
            float g, float pd, float v, float* outLeft, float* outRight, int numFrames,
            SettledMix& peaks) noexcept
        {
            const auto gs = _mm256_set1_ps (g), pds = _mm256_set1_ps (pd), vs = _mm256_set1_ps (v);
            const auto gmSilent = _mm256_set1_ps (g * 0.0f);
            const auto magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
            auto peakL = _mm256_setzero_ps(), peakR = _mm256_setzero_ps();
            int i = 0;

            for (; i + 8 <= numFrames; i += 8)
            {
                const auto gm = mic != nullptr ? _mm256_mul_ps (gs, _mm256_loadu_ps (mic + i)) : gmSilent;
                const auto left = _mm256_mul_ps (vs, _mm256_add_ps (gm, _mm256_mul_ps (pds, _mm256_loadu_ps (inputLeft + i))));
                const auto right = _mm256_mul_ps (vs, _mm256_add_ps (gm, _mm256_mul_ps (pds, _mm256_loadu_ps (inputRight + i))));
                _mm256_storeu_ps (outLeft + i, left);
                _mm256_storeu_ps (outRight + i, right);
                peakL = _mm256_max_ps (peakL, _mm256_and_ps (left, magnitude));
                peakR = _mm256_max_ps (peakR, _mm256_and_ps (right, magnitude));
            }

            alignas (32) float lanesL[8], lanesR[8];
            _mm256_store_ps (lanesL, peakL);
            _mm256_store_ps (lanesR, peakR);
            peaks.peakLeft = std::max (peaks.peakLeft, largestLane (lanesL, 8));
            peaks.peakRight = std::max (peaks.peakRight, largestLane (lanesR, 8));
            return i;
        }
#endif
    }

    SettledMix SettledMix::run (const float* inputLeft, const float* inputRight, const float* mic,
        float g, float pd, float v, float* outLeft, float* outRight, int numFrames) noexcept
    {
        SettledMix peaks;
        int i = 0;

#if LUMO_SETTLED_MIX_AVX
        if (processorHasAvx)
            i = runEightAtATime (inputLeft, inputRight, mic, g, pd, v, outLeft, outRight, numFrames, peaks);
#endif

#if LUMO_SETTLED_MIX_SSE
        const auto gs = _mm_set1_ps (g), pds = _mm_set1_ps (pd), vs = _mm_set1_ps (v);
        const auto gmSilent = _mm_set1_ps (g * 0.0f);
        const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        auto peakL = _mm_setzero_ps(), peakR = _mm_setzero_ps();

        for (; i + 4 <= numFrames; i += 4)
        {
            const auto gm = mic != nullptr ? _mm_mul_ps (gs, _mm_loadu_ps (mic + i)) : gmSilent;
            const auto left = _mm_mul_ps (vs, _mm_add_ps (gm, _mm_mul_ps (pds, _mm_loadu_ps (inputLeft + i))));
            const auto right = _mm_mul_ps (vs, _mm_add_ps (gm, _mm_mul_ps (pds, _mm_loadu_ps (inputRight + i))));
            _mm_storeu_ps (outLeft + i, left);
            _mm_storeu_ps (outRight + i, right);
            peakL = _mm_max_ps (peakL, _mm_and_ps (left, magnitude));
            peakR = _mm_max_ps (peakR, _mm_and_ps (right, magnitude));
        }

        alignas (16) float lanesL[4], lanesR[4];
        _mm_store_ps (lanesL, peakL);
        _mm_store_ps (lanesR, peakR);
        peaks.peakLeft = std::max (peaks.peakLeft, largestLane (lanesL, 4));
        peaks.peakRight = std::max (peaks.peakRight, largestLane (lanesR, 4));
#endif

        for (; i < numFrames; ++i)
        {
            const auto gm = g * (mic != nullptr ? mic[i] : 0.0f);
            outLeft[i] = mixSample (gm, pd, v, inputLeft[i]);
            outRight[i] = mixSample (gm, pd, v, inputRight[i]);
            peaks.peakLeft = std::max (peaks.peakLeft, std::abs (outLeft[i]));
            peaks.peakRight = std::max (peaks.peakRight, std::abs (outRight[i]));
        }

        return peaks;
    }

} // namespace lumo::dsp

#include "SettledMix.h"

#include <algorithm>
#include <cmath>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define LUMO_SETTLED_MIX_SSE 1
#endif

namespace
{
    inline float mixSample (float gm, float pd, float v, float x) noexcept
    {
        return v * (gm + pd * x);
    }
}

SettledMix SettledMix::run (const float* inputLeft, const float* inputRight, const float* mic,
                            float g, float pd, float v, float* outLeft, float* outRight, int numFrames) noexcept
{
    SettledMix peaks;
    int i = 0;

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
    peaks.peakLeft = std::max ({ lanesL[0], lanesL[1], lanesL[2], lanesL[3] });
    peaks.peakRight = std::max ({ lanesR[0], lanesR[1], lanesR[2], lanesR[3] });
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

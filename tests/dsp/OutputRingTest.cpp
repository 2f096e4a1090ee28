#include "support/MixHarness.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    std::vector<float> counting (int count, float first)
    {
        std::vector<float> values ((size_t) count);
        for (int i = 0; i < count; ++i)
            values[(size_t) i] = first + (float) i;
        return values;
    }

    TEST (OutputRing, KeepsTheOldestFramesWhenFullAndDrainsWithoutADestination)
    {
        OutputRing ring (192000);
        const auto left = counting (200000, 0.0f);
        const auto right = counting (200000, 1.0e6f);

        EXPECT_EQ (ring.write (left.data(), right.data(), 200000), 191999);
        EXPECT_EQ (ring.getNumReady(), 191999);

        float firstFrame[2] {};
        ASSERT_EQ (ring.read (firstFrame, 1), 1);
        EXPECT_EQ (firstFrame[0], 0.0f);
        EXPECT_EQ (firstFrame[1], 1.0e6f);

        EXPECT_EQ (ring.read (nullptr, 65536), 65536);
        EXPECT_EQ (ring.getNumReady(), 191999 - 1 - 65536);

        float next[2] {};
        ASSERT_EQ (ring.read (next, 1), 1);
        EXPECT_EQ (next[0], 65537.0f) << "discarded frames are gone, the rest follow in order";
    }

    TEST (OutputRing, InterleavesFramesInWriteOrderAcrossTheWrap)
    {
        OutputRing ring (10);
        const auto a = counting (7, 0.0f);
        ring.write (a.data(), a.data(), 7);
        EXPECT_EQ (ring.read (nullptr, 5), 5);

        const auto b = counting (6, 7.0f);
        const auto negatives = counting (6, -7.0f);
        EXPECT_EQ (ring.write (b.data(), negatives.data(), 6), 6);

        float out[16] {};
        ASSERT_EQ (ring.read (out, 8), 8);
        const float expectedLeft[] { 5, 6, 7, 8, 9, 10, 11, 12 };
        const float expectedRight[] { 5, 6, -7, -6, -5, -4, -3, -2 };
        for (int k = 0; k < 8; ++k)
        {
            EXPECT_EQ (out[2 * k], expectedLeft[k]) << k;
            EXPECT_EQ (out[2 * k + 1], expectedRight[k]) << k;
        }
        EXPECT_EQ (ring.read (out, 8), 0);
    }

    TEST (ReadFrames, AConcurrentReaderSeesEveryFrameInOrderAndNoneTorn)
    {
        MixHarness mix (MixHarness::Set::stereo(), MixHarness::Set::disabled(), 48000.0, 256);
        std::atomic<bool> writing { true };
        std::vector<float> seen;
        bool torn = false;

        std::thread reader ([&]
            {
            std::vector<float> chunk (2 * 4096);
            int generation;
            double rate;
            for (;;)
            {
                const auto n = mix.engine.readFrames (chunk.data(), 4096, generation, rate);
                for (int k = 0; k < n; ++k)
                {
                    torn = torn || ! juce::exactlyEqual (chunk[(size_t) (2 * k)], -chunk[(size_t) (2 * k + 1)]);
                    seen.push_back (chunk[(size_t) (2 * k)]);
                }
                if (n == 0 && ! writing)
                    break;
                std::this_thread::yield();
            } });

        // Left counts up, right counts down: exactly representable, so a torn frame shows.
        for (int block = 0; block < 2000; ++block)
            mix.process (
                256, [] (int channel, juce::int64 s)
                { return channel == 0 ? (float) s : -(float) s; },
                [] (int, juce::int64)
                { return 0.0f; });

        writing = false;
        reader.join();

        EXPECT_FALSE (torn);
        ASSERT_FALSE (seen.empty());
        for (size_t i = 1; i < seen.size(); ++i)
            ASSERT_LT (seen[i - 1], seen[i]) << "frame " << i;
    }
}

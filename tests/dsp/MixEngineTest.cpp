#include "dsp/GainLaw.h"
#include "support/MixEngineTestAccess.h"
#include "support/MixHarness.h"

#include <gtest/gtest.h>

using namespace lumo::dsp;

namespace
{
    using Set = MixHarness::Set;
    constexpr int rampSamples = 960; // 20 ms at 48 kHz

    float programmeSignal (int channel, juce::int64 s) { return 0.5f * std::sin (0.01f * (float) s + (float) channel); }
    float micSignal (int channel, juce::int64 s) { return 0.3f * std::cos (0.013f * (float) s) + 0.1f * (float) channel; }

    struct MixCase
    {
        const char* what;
        Set main, talkback;
        float programme, mic, tbdim, master;
        bool talking, muted;
    };

    class MixEquation : public testing::TestWithParam<MixCase>
    {};

    // Once the ramps have settled, every frame is exactly master × (mic gain × mic + programme
    // gain × dim × programme), computed here from the inputs that were fed.
    TEST_P (MixEquation, SettledFramesFollowTheMixFormula)
    {
        const auto& c = GetParam();
        MixHarness mix (c.main, c.talkback);
        mix.set ("program", c.programme);
        mix.set ("mic", c.mic);
        mix.set ("tbdim", c.tbdim);
        mix.set ("master", c.master);
        mix.set ("mute", c.muted ? 1.0f : 0.0f);
        mix.set ("talkback", c.talking ? 1.0f : 0.0f);

        mix.process (2 * rampSamples, programmeSignal, micSignal);
        mix.drainRing();
        const auto start = mix.samplesRun;
        mix.process (512, programmeSignal, micSignal);
        const auto frames = mix.drainRing();
        ASSERT_EQ (frames.size(), 2u * 512u);

        const auto p = dbToGain (c.programme, params::programme.floorDb);
        const auto d = c.talking ? dbToGain (c.tbdim, params::tbdim.floorDb) : 1.0f;
        const auto g = c.talking ? dbToGain (c.mic, params::mic.floorDb) : 0.0f;
        const auto v = c.muted ? 0.0f : dbToGain (c.master, params::master.floorDb);
        const auto stereoMain = mix.mainChannels() == 2;

        for (int i = 0; i < 512; ++i)
        {
            const auto s = start + i;
            const auto m = mix.talkbackChannels() == 0 ? 0.0f
                : mix.talkbackChannels() == 1          ? micSignal (0, s)
                                                       : (micSignal (0, s) + micSignal (1, s)) * 0.5f;
            const auto left = v * (g * m + p * d * programmeSignal (0, s));
            const auto right = v * (g * m + p * d * programmeSignal (stereoMain ? 1 : 0, s));
            ASSERT_EQ (frames[(size_t) (2 * i)], left) << c.what << ", frame " << i;
            ASSERT_EQ (frames[(size_t) (2 * i + 1)], right) << c.what << ", frame " << i;
        }
    }

    // One row a line.
    // clang-format off
    INSTANTIATE_TEST_SUITE_P (Table, MixEquation, testing::Values (
        MixCase { "talkback off", Set::stereo(), Set::stereo(), 6.0f, 0.0f, -15.0f, -3.0f, false, false },
        MixCase { "stereo talkback", Set::stereo(), Set::stereo(), 0.0f, 4.0f, -15.0f, 0.0f, true, false },
        MixCase { "mono talkback", Set::stereo(), Set::mono(), -2.0f, -6.0f, -10.0f, 2.0f, true, false },
        MixCase { "disabled talkback", Set::stereo(), Set::disabled(), 0.0f, 10.0f, -15.0f, 0.0f, true, false },
        MixCase { "mono main input", Set::mono(), Set::mono(), 3.0f, 0.0f, -15.0f, 0.0f, true, false },
        MixCase { "tbdim -60 cuts the programme", Set::stereo(), Set::mono(), 0.0f, 0.0f, -60.0f, 0.0f, true, false },
        MixCase { "muted", Set::stereo(), Set::stereo(), 0.0f, 0.0f, -15.0f, 0.0f, true, true },
        MixCase { "master -99", Set::stereo(), Set::stereo(), 0.0f, 0.0f, -15.0f, -99.0f, false, false }),
        [] (const auto& testInfo)
        { return juce::String (testInfo.param.what).retainCharacters ("abcdefghijklmnopqrstuvwxyz").toStdString(); });
    // clang-format on

    // With the ramps settled the mix runs on constant gains; its result must still be the
    // per-sample formula's, bit for bit, down to the sign of zero and through denormals.
    TEST (MixEngine, SettledAndRampingMixesAgreeBitForBitOnSignedZerosAndTinyValues)
    {
        const float awkward[] { -0.0f, 0.0f, 1.0e-40f, -1.0e-40f, 1.0f, -1.0f, 0.3f };
        const auto programme = [&] (int channel, juce::int64 s)
        { return awkward[(size_t) ((s + channel) % 7)]; };
        const auto mic = [&] (int channel, juce::int64 s)
        { return awkward[(size_t) ((s * 3 + channel) % 7)]; };

        for (const auto& talkback : { Set::disabled(), Set::mono(), Set::stereo() })
        {
            MixHarness mix (Set::stereo(), talkback);
            mix.set ("talkback", 1.0f);
            mix.set ("program", -3.0f);
            mix.process (2 * rampSamples, programme, mic);
            mix.drainRing();

            const auto start = mix.samplesRun;
            mix.process (703, programme, mic); // eight, four and one at a time
            const auto frames = mix.drainRing();
            ASSERT_EQ (frames.size(), 1406u);

            const auto p = dbToGain (-3.0f, params::programme.floorDb), d = dbToGain (-15.0f, params::tbdim.floorDb), g = 1.0f, v = 1.0f;
            for (int i = 0; i < 703; ++i)
            {
                const auto s = start + i;
                const auto m = mix.talkbackChannels() == 0 ? 0.0f
                    : mix.talkbackChannels() == 1          ? mic (0, s)
                                                           : (mic (0, s) + mic (1, s)) * 0.5f;
                juce::ScopedNoDenormals sameFloatMode;
                const float expected[2] { v * (g * m + p * d * programme (0, s)), v * (g * m + p * d * programme (1, s)) };
                ASSERT_EQ (0, std::memcmp (expected, &frames[(size_t) (2 * i)], sizeof (expected)))
                    << talkback.getDescription() << ", frame " << i;
            }
        }
    }

    TEST (MixEngine, DimAtMinus15MultipliesTheProgrammeByAbout0178WhileTalking)
    {
        MixHarness mix;
        mix.set ("talkback", 1.0f);
        mix.process (
            2 * rampSamples, [] (int, juce::int64)
            { return 1.0f; },
            micSignal);
        mix.drainRing();
        mix.process (
            64, [] (int, juce::int64)
            { return 1.0f; },
            micSignal);
        EXPECT_NEAR (mix.drainRing().front(), 0.178f, 0.001f);
    }

    TEST (MixEngine, MuteRampsTheMixToSilenceOver20MsSampleBySample)
    {
        MixHarness mix;
        const auto constant = [] (int, juce::int64)
        { return 0.5f; };
        mix.process (256, constant, micSignal);
        mix.drainRing();

        mix.set ("mute", 1.0f);
        mix.process (rampSamples + 100, constant, micSignal);
        const auto frames = mix.drainRing();
        ASSERT_EQ (frames.size(), 2u * (rampSamples + 100));

        // A straight line from 1 to 0, one step per sample, landing exactly on 0 at its last step.
        auto master = 1.0f;
        const auto step = -1.0f / (float) rampSamples;
        for (int i = 0; i < rampSamples - 1; ++i)
        {
            master += step;
            EXPECT_NEAR (frames[(size_t) (2 * i)], master * 0.5f, 1.0e-6f) << "sample " << i;
        }
        for (int i = rampSamples - 1; i < rampSamples + 100; ++i)
            ASSERT_EQ (frames[(size_t) (2 * i)], 0.0f) << "sample " << i;

        EXPECT_EQ (mix.buffer.getSample (0, 0), 0.5f) << "the host still hears the programme";
    }

    TEST (MixEngine, ABlockLongerThanTheMixBufferIsMixedAndWrittenChunkByChunk)
    {
        MixHarness mix (Set::stereo(), Set::disabled(), 48000.0, 512);
        const auto counter = [] (int, juce::int64 s)
        { return (float) s; };
        mix.process (10000, counter, micSignal);
        const auto frames = mix.drainRing();
        ASSERT_EQ (frames.size(), 2u * 10000u);
        for (int i = 0; i < 10000; ++i)
            ASSERT_EQ (frames[(size_t) (2 * i)], (float) i);
    }

    //==============================================================================
    /** What the window says of its own presses, beside the parameter's presses and releases. */
    enum class WindowPress
    {
        none,
        firstLost, // the window loses the first press: the flag is raised before its release
        lostBeforeSeen, // raised before the engine saw any press: the host hands press and release over later
        lostThenPressedAgain // raised and left, then the window's next press lowers it
    };

    struct TalkbackCase
    {
        const char* what;
        std::vector<int> pressesAndReleasesInSamples; // down, up, down, up, ...
        bool activeAtEnd;
        WindowPress window = WindowPress::none;
    };

    class TalkbackTiming : public testing::TestWithParam<TalkbackCase>
    {};

    TEST_P (TalkbackTiming, PressHoldLatchAndSwitchOff)
    {
        const auto& c = GetParam();
        MixHarness mix (Set::stereo(), Set::disabled(), 48000.0, 512);
        bool down = false;

        if (c.window == WindowPress::lostBeforeSeen || c.window == WindowPress::lostThenPressedAgain)
            mix.engine.setTalkbackPressLost (true);

        const auto& steps = c.pressesAndReleasesInSamples;
        for (size_t step = 0; step < steps.size(); ++step)
        {
            down = ! down;
            if (step == 0 && c.window == WindowPress::lostThenPressedAgain)
                mix.engine.setTalkbackPressLost (false);
            if (step == 1 && c.window == WindowPress::firstLost)
                mix.engine.setTalkbackPressLost (true);
            mix.set ("talkback", down ? 1.0f : 0.0f);
            for (int left = steps[step]; left > 0; left -= 100)
                mix.processSilence (juce::jmin (100, left));
        }

        EXPECT_EQ (mix.engine.isTalkActive(), c.activeAtEnd) << c.what;
    }

    // One row a line.
    // clang-format off
    INSTANTIATE_TEST_SUITE_P (Table, TalkbackTiming, testing::Values (
        TalkbackCase { "pressed and held", { 48000 }, true },
        TalkbackCase { "1 s press is push-to-talk", { 48000, 100 }, false },
        TalkbackCase { "0.2 s press latches", { 9600, 100 }, true },
        TalkbackCase { "exactly 0.45 s latches", { 21600, 100 }, true },
        TalkbackCase { "just over 0.45 s is push-to-talk", { 21700, 100 }, false },
        TalkbackCase { "latched, next press switches off at once", { 9600, 4800, 100 }, false },
        TalkbackCase { "latched, switched off, released", { 9600, 4800, 48000, 100 }, false },
        TalkbackCase { "latched, switched off, pressed again", { 9600, 4800, 48000, 100, 100 }, true },
        TalkbackCase { "a short press lost by the window is off", { 9600, 100 }, false, WindowPress::firstLost },
        TalkbackCase { "a long press lost by the window is off", { 48000, 100 }, false, WindowPress::firstLost },
        TalkbackCase { "lost by the window, the next 0.2 s press latches", { 9600, 4800, 9600, 100 }, true, WindowPress::firstLost },
        TalkbackCase { "lost before the engine saw it, handed over later, is off", { 9600, 100 }, false, WindowPress::lostBeforeSeen },
        TalkbackCase { "a lost press left over, the window's next 0.2 s press latches", { 9600, 100 }, true, WindowPress::lostThenPressedAgain }),
        [] (const auto& testInfo)
        { return juce::String (testInfo.param.what).retainCharacters ("abcdefghijklmnopqrstuvwxyz").toStdString(); });
    // clang-format on

    //==============================================================================
    TEST (Meters, MicMeterMovesWhileTalkbackIsOffAndPeaksAreTakenOnce)
    {
        MixHarness mix (Set::stereo(), Set::mono());
        mix.set ("mic", 6.0f);
        mix.process (
            512, [] (int, juce::int64)
            { return 0.25f; },
            [] (int, juce::int64)
            { return -0.4f; });

        EXPECT_NEAR (mix.engine.takeMicPeak(), 0.4f * dbToGain (6.0f, params::mic.floorDb), 1.0e-6f);
        EXPECT_EQ (mix.engine.takeMicPeak(), 0.0f);
        EXPECT_EQ (mix.engine.takeOutputPeak (0), 0.25f);
        EXPECT_EQ (mix.engine.takeOutputPeak (1), 0.25f);
        EXPECT_FALSE (mix.engine.isClipped (0));
    }

    TEST (Meters, ClipFlagsStickUntilReset)
    {
        MixHarness mix;
        mix.process (
            64, [] (int channel, juce::int64)
            { return channel == 0 ? 1.0f : 0.5f; },
            micSignal);
        mix.process (
            64, [] (int, juce::int64)
            { return 0.1f; },
            micSignal);
        EXPECT_TRUE (mix.engine.isClipped (0));
        EXPECT_FALSE (mix.engine.isClipped (1));

        mix.engine.resetClip();
        EXPECT_FALSE (mix.engine.isClipped (0));
    }

    TEST (Meters, AContendedRingLockDropsTheWholeChunkAndNeverBlocks)
    {
        MixHarness mix;
        {
            std::lock_guard<std::mutex> heldByAReader (MixEngineTestAccess::ringLock (mix.engine));
            mix.process (
                512, [] (int, juce::int64)
                { return 0.5f; },
                micSignal);
        }
        EXPECT_TRUE (mix.drainRing().empty());
        EXPECT_EQ (mix.engine.takeOutputPeak (0), 0.5f) << "meters still move";

        mix.process (
            256, [] (int, juce::int64)
            { return 0.5f; },
            micSignal);
        EXPECT_EQ (mix.drainRing().size(), 2u * 256u);
    }
}

#include "dsp/KWeighting.h"
#include "dsp/LoudnessHistogram.h"
#include "dsp/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <limits>
#include <vector>

using lumo::dsp::LoudnessMeter;

namespace
{
    constexpr double rate = 48000.0;

    /** A stereo signal made of stretches: each a sine of the same frequency, amplitude and phase
        on both channels (or silence at -inf dBFS), for so many seconds, perhaps faded in. */
    struct Stretch
    {
        double seconds;
        double dbfs;
        double frequency = 1000.0;
        double phaseDegrees = 0.0;
        double fadeInSeconds = 0.0;
    };

    using Signal = std::vector<Stretch>;

    Signal repeated (const Signal& period, int times)
    {
        Signal signal;
        for (int i = 0; i < times; ++i)
            signal.insert (signal.end(), period.begin(), period.end());
        return signal;
    }

    /** Plays the signal into a fresh meter, counting since the start, in 10 ms blocks (the meter's
        own step), catching up after each: `atEachBlock` sees the figures at every block's end,
        with the time played so far. */
    LoudnessMeter::Figures measure (const Signal& signal,
        const std::function<void (double, const LoudnessMeter::Figures&)>& atEachBlock = {},
        double sampleRate = rate)
    {
        LoudnessMeter meter;
        meter.prepare (sampleRate);
        meter.setCounting (true);
        meter.requestReset();

        const auto block = (int) std::lround (sampleRate / 100.0);
        std::vector<float> samples ((size_t) block);
        juce::int64 played = 0;

        for (const auto& stretch : signal)
        {
            const auto frames = (juce::int64) std::llround (stretch.seconds * sampleRate);
            const auto amplitude = std::isfinite (stretch.dbfs) ? std::pow (10.0, stretch.dbfs / 20.0) : 0.0;
            const auto phase = stretch.phaseDegrees * juce::MathConstants<double>::pi / 180.0;

            for (juce::int64 done = 0; done < frames;)
            {
                const auto count = (int) juce::jmin ((juce::int64) block, frames - done);
                for (int i = 0; i < count; ++i)
                {
                    const auto t = (double) (done + i) / sampleRate;
                    const auto fade = t < stretch.fadeInSeconds ? 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * t / stretch.fadeInSeconds) : 1.0;
                    samples[(size_t) i] = (float) (amplitude * fade * std::sin (juce::MathConstants<double>::twoPi * stretch.frequency * t + phase));
                }

                meter.push (samples.data(), samples.data(), count);
                meter.catchUp();
                done += count;
                played += count;
                if (atEachBlock)
                    atEachBlock ((double) played / sampleRate, meter.read());
            }
        }

        meter.catchUp();
        return meter.read();
    }

    constexpr double silence = -HUGE_VAL;

    enum class Figure
    {
        momentary,
        shortTerm,
        integrated,
        momentaryMax,
        shortTermMax,
        range,
        truePeak
    };

    float valueOf (const LoudnessMeter::Figures& figures, Figure figure)
    {
        switch (figure)
        {
            case Figure::momentary: return figures.momentary;
            case Figure::shortTerm: return figures.shortTerm;
            case Figure::integrated: return figures.integrated;
            case Figure::momentaryMax: return figures.momentaryMax;
            case Figure::shortTermMax: return figures.shortTermMax;
            case Figure::range: return figures.range;
            case Figure::truePeak: return figures.truePeak;
        }
        return 0.0f;
    }

    struct Case
    {
        const char* name;
        Signal signal;
        std::vector<Figure> figures;
        double expected;
        double below, above; // the tolerance: expected - below to expected + above
        double sampleRate = rate;
    };

    const std::vector<Figure> msi { Figure::momentary, Figure::shortTerm, Figure::integrated };
    const std::vector<Figure> mi { Figure::momentary, Figure::integrated };

    // Bursts of a 1 kHz tone at -23 dBFS one reading step longer than the window (10 ms for the
    // momentary loudness, 100 ms for the short-term), at offsets that fall anywhere in those
    // steps: the highest reading is the tone's whatever the offset, and only as long as the meter
    // reads as often as it must (a momentary loudness read every 100 ms would miss the whole
    // window of most of them).
    Signal burst (double window, double stepSeconds, double offsetMs)
    {
        return { { 1.0 + offsetMs / 1000.0, silence }, { window + stepSeconds, -23.0 }, { 1.0, silence } };
    }

    // A tone at -20 dBFS for a second, silence for a second, after half a second of silence: the
    // short-term loudness swings between a third and two thirds of the tone's energy, 2.4 LU
    // apart once gated and ranked, but at every whole second it is exactly half. A range from a
    // value a second reads 0 LU here (and 3.0 LU with the half second left out).
    Signal alternatingSeconds()
    {
        auto signal = repeated ({ { 1.0, -20.0 }, { 1.0, silence } }, 20);
        signal.insert (signal.begin(), { 0.5, silence });
        return signal;
    }

    // The minimum requirements of EBU Tech 3341 (stereo, 1 kHz unless said) and the loudness
    // range cases of EBU Tech 3342, generated here by formula, with the documents' tolerances:
    // 0.1 LU for loudness, 1 LU for the range, +0.2 / -0.4 dB for the true peak; the integrated
    // loudness of a steady tone within 0.01 LU (a histogram of 0.1 LU bins reads -22.95 or
    // -23.05), at every rate (a K-weighting designed afresh at each rate, as libebur128's is,
    // reads it 0.011 LU low at 96 kHz and 0.020 LU low at 192 kHz). The ranges come from
    // short-term values ten a second, as Tech 3342 asks. The true-peak
    // sines at a quarter, a sixth and an eighth of the rate put their peaks on the samples or
    // between them; they fade in over 20 ms, as a sine that starts on a step is no pure sine and
    // its true peak overshoots the amplitude.
    const std::vector<Case> cases {
        { "Sine1kAtMinus23For20s", { { 20.0, -23.0 } }, msi, -23.0, 0.1, 0.1 },
        { "Sine1kAtMinus33For20s", { { 20.0, -33.0 } }, msi, -33.0, 0.1, 0.1 },
        { "StepsMinus36Minus23Minus36", { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } }, { Figure::integrated }, -23.0, 0.1, 0.1 },
        { "StepsWithAbsoluteGateMinus72", { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } }, { Figure::integrated }, -23.0, 0.1, 0.1 },
        { "StepsMinus26Minus20Minus26", { { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } }, { Figure::integrated }, -23.0, 0.1, 0.1 },
        { "IntegratedMinus23At44k1Within001", { { 20.0, -23.0 } }, { Figure::integrated }, -23.0, 0.01, 0.01, 44100.0 },
        { "IntegratedMinus23At48kWithin001", { { 20.0, -23.0 } }, { Figure::integrated }, -23.0, 0.01, 0.01, 48000.0 },
        { "IntegratedMinus23At96kWithin001", { { 20.0, -23.0 } }, { Figure::integrated }, -23.0, 0.01, 0.01, 96000.0 },
        { "IntegratedMinus23At192kWithin001", { { 20.0, -23.0 } }, { Figure::integrated }, -23.0, 0.01, 0.01, 192000.0 },
        { "ToneOf1s", { { 1.0, -23.0 } }, mi, -23.0, 0.1, 0.1 },
        { "ToneOf3s", { { 3.0, -23.0 } }, msi, -23.0, 0.1, 0.1 },
        { "ToneOf10s", { { 10.0, -23.0 } }, msi, -23.0, 0.1, 0.1 },
        { "ToneOf20s", { { 20.0, -23.0 } }, msi, -23.0, 0.1, 0.1 },
        { "MomentaryBurstOnTheStep", burst (0.4, 0.01, 0.0), { Figure::momentaryMax }, -23.0, 0.1, 0.1 },
        { "MomentaryBurst3msLate", burst (0.4, 0.01, 3.0), { Figure::momentaryMax }, -23.0, 0.1, 0.1 },
        { "MomentaryBurst37msLate", burst (0.4, 0.01, 37.0), { Figure::momentaryMax }, -23.0, 0.1, 0.1 },
        { "ShortTermBurstOnTheStep", burst (3.0, 0.1, 0.0), { Figure::shortTermMax }, -23.0, 0.1, 0.1 },
        { "ShortTermBurst33msLate", burst (3.0, 0.1, 33.0), { Figure::shortTermMax }, -23.0, 0.1, 0.1 },
        { "ShortTermBurst77msLate", burst (3.0, 0.1, 77.0), { Figure::shortTermMax }, -23.0, 0.1, 0.1 },
        { "RangeMinus20ThenMinus30", { { 20.0, -20.0 }, { 20.0, -30.0 } }, { Figure::range }, 10.0, 1.0, 1.0 },
        { "RangeMinus20ThenMinus15", { { 20.0, -20.0 }, { 20.0, -15.0 } }, { Figure::range }, 5.0, 1.0, 1.0 },
        { "RangeMinus40ThenMinus20", { { 20.0, -40.0 }, { 20.0, -20.0 } }, { Figure::range }, 20.0, 1.0, 1.0 },
        { "RangeFiveSteps", { { 20.0, -50.0 }, { 20.0, -35.0 }, { 20.0, -20.0 }, { 20.0, -35.0 }, { 20.0, -50.0 } }, { Figure::range }, 15.0, 1.0, 1.0 },
        { "RangeMinus20ThenMinus30At44k1", { { 20.0, -20.0 }, { 20.0, -30.0 } }, { Figure::range }, 10.0, 1.0, 1.0, 44100.0 },
        { "RangeOfSecondsOnAndOffThatAOneSecondGridMisses", alternatingSeconds(), { Figure::range }, 2.4, 1.0, 1.0 },
        { "TruePeakQuarterRateOnTheSamples", { { 1.0, -6.0, rate / 4.0, 0.0, 0.02 } }, { Figure::truePeak }, -6.0, 0.4, 0.2 },
        { "TruePeakQuarterRateBetweenTheSamples", { { 1.0, -6.0, rate / 4.0, 45.0, 0.02 } }, { Figure::truePeak }, -6.0, 0.4, 0.2 },
        { "TruePeakSixthOfTheRate", { { 1.0, -6.0, rate / 6.0, 60.0, 0.02 } }, { Figure::truePeak }, -6.0, 0.4, 0.2 },
        { "TruePeakEighthOfTheRate", { { 1.0, -6.0, rate / 8.0, 67.5, 0.02 } }, { Figure::truePeak }, -6.0, 0.4, 0.2 },
        { "TruePeakAboveFullScaleSamples", { { 1.0, 3.0103, rate / 4.0, 45.0, 0.02 } }, { Figure::truePeak }, 3.0, 0.4, 0.2 },
    };

    class Compliance : public testing::TestWithParam<Case>
    {
    };

    TEST_P (Compliance, ReadsWhatTheStandardExpects)
    {
        const auto& c = GetParam();
        const auto figures = measure (c.signal, {}, c.sampleRate);

        for (const auto figure : c.figures)
        {
            const auto value = valueOf (figures, figure);
            EXPECT_GE (value, c.expected - c.below) << c.name << ", figure " << (int) figure;
            EXPECT_LE (value, c.expected + c.above) << c.name << ", figure " << (int) figure;
        }
    }

    INSTANTIATE_TEST_SUITE_P (Tech3341And3342, Compliance, testing::ValuesIn (cases),
        [] (const testing::TestParamInfo<Case>& param) { return std::string (param.param.name); });

    // The histogram against the readings kept one by one, sorted and gated exactly: a spread of
    // readings from below the absolute gate to loud, and a narrow one (most of them sharing a few
    // bins), an eight-hour show's worth of gating blocks at ten a second each.
    // BS.1770-4 gives the K-weighting at 48 kHz alone: at every other rate it must weigh as that
    // does, exactly at 1 kHz (where the tones of Tech 3341 are) and closely through the audible
    // band. Its gain at 1 kHz, 0.691 dB and a hair, is what the standard's -0.691 offsets.
    TEST (KWeighting, WeighsAtEveryRateAsTheStandards48kHzFiltersDo)
    {
        lumo::dsp::KWeighting reference;
        reference.prepare (48000.0);
        const auto db = [] (double power) { return 10.0 * std::log10 (power); };
        EXPECT_NEAR (db (reference.powerGainAt (1000.0)), 0.6977, 0.0001);
        EXPECT_NEAR (db (reference.powerGainAt (20.0)), -13.2, 0.1); // the high-pass
        EXPECT_NEAR (db (reference.powerGainAt (10000.0)), 4.0, 0.1); // the shelf

        for (const auto otherRate : { 44100.0, 88200.0, 96000.0, 192000.0, 384000.0 })
        {
            lumo::dsp::KWeighting weighting;
            weighting.prepare (otherRate);
            EXPECT_NEAR (db (weighting.powerGainAt (1000.0)), db (reference.powerGainAt (1000.0)), 1.0e-6) << otherRate;
            for (const auto frequency : { 20.0, 50.0, 100.0, 500.0, 2000.0, 5000.0, 10000.0, 16000.0, 20000.0 })
                EXPECT_NEAR (db (weighting.powerGainAt (frequency)), db (reference.powerGainAt (frequency)), 0.02) << otherRate << " Hz " << frequency;
        }
    }

    TEST (LoudnessHistogram, GatesAndRanksWithin001LUOfEveryReadingKept)
    {
        using lumo::dsp::LoudnessHistogram;
        for (const auto& [lowest, highest] : { std::pair { -80.0, 5.0 }, std::pair { -24.0, -22.0 } })
        {
            juce::Random random (42);
            LoudnessHistogram histogram;
            std::vector<double> kept;
            for (int i = 0; i < 8 * 3600 * 10; ++i)
            {
                const auto loudness = lowest + (highest - lowest) * std::pow (random.nextDouble(), 3.0);
                const auto energy = LoudnessHistogram::energyOf (loudness);
                histogram.add (energy);
                if (loudness >= -70.0)
                    kept.push_back (energy);
            }
            std::sort (kept.begin(), kept.end());

            const auto above = [&kept] (double relativeGate)
            {
                double sum = 0.0;
                for (const auto e : kept)
                    sum += e;
                const auto gate = sum / (double) kept.size() * std::pow (10.0, relativeGate / 10.0);
                return std::vector<double> (std::upper_bound (kept.begin(), kept.end(), gate), kept.end());
            };
            const auto gated = above (-10.0);
            double sum = 0.0;
            for (const auto e : gated)
                sum += e;
            EXPECT_NEAR (histogram.gatedLoudness (-10.0), LoudnessHistogram::loudnessOf (sum / (double) gated.size()), 0.01) << lowest;

            const auto ranked = above (-20.0);
            const auto at = [&ranked] (double p) { return LoudnessHistogram::loudnessOf (ranked[(size_t) ((double) (ranked.size() - 1) * p + 0.5)]); };
            EXPECT_NEAR (histogram.range (-20.0, 0.10, 0.95), at (0.95) - at (0.10), 0.01) << lowest;
        }
    }

    // A window exactly one period long holds the same energy wherever it falls: the reading stays
    // on -23 LUFS from the first full window on, at every step.
    TEST (LoudnessMeter, AStepsPatternAsLongAsTheWindowReadsSteadyAtEveryStep)
    {
        for (const auto& [window, pattern] : {
                 std::pair { 0.4, Signal { { 0.18, -20.0 }, { 0.22, -30.0 } } },
                 std::pair { 3.0, Signal { { 1.34, -20.0 }, { 1.66, -30.0 } } },
             })
        {
            float lowest = 0.0f, highest = -100.0f;
            measure (repeated (pattern, window < 1.0 ? 25 : 5), [&, window = window] (double seconds, const LoudnessMeter::Figures& f)
                {
                    // Readings fall on the meter's steps (10 ms for the momentary, 100 ms for the
                    // short-term): only those after a full window count.
                    const auto step = window < 1.0 ? 0.01 : 0.1;
                    const auto onStep = std::abs (std::remainder (seconds, step)) < 1.0e-6;
                    if (seconds < window + step || ! onStep)
                        return;
                    const auto value = window < 1.0 ? f.momentary : f.shortTerm;
                    lowest = juce::jmin (lowest, value);
                    highest = juce::jmax (highest, value);
                });
            EXPECT_GE (lowest, -23.1f) << window;
            EXPECT_LE (highest, -22.9f) << window;
        }
    }

    // The figures since the reset follow the stream: nothing counts until it plays, a reset
    // starts them again, and the momentary and short-term readings are live throughout.
    TEST (LoudnessMeter, OnlyWhatPlaysToOBSCountsAndAResetStartsAgain)
    {
        LoudnessMeter meter;
        meter.prepare (rate);
        std::vector<float> tone (4800);
        auto play = [&] (double seconds, double dbfs)
        {
            const auto amplitude = std::pow (10.0, dbfs / 20.0);
            for (int blocks = 0; blocks < (int) std::lround (seconds * 10.0); ++blocks)
            {
                for (size_t i = 0; i < tone.size(); ++i)
                    tone[i] = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) i / rate));
                meter.push (tone.data(), tone.data(), (int) tone.size());
                meter.catchUp();
            }
        };

        play (5.0, -14.0);
        auto figures = meter.read();
        EXPECT_NEAR (figures.shortTerm, -14.0, 0.1) << "live while nothing counts";
        EXPECT_FALSE (std::isfinite (figures.integrated));
        EXPECT_FALSE (std::isfinite (figures.truePeak));
        EXPECT_FALSE (figures.counting);

        meter.setCounting (true);
        play (5.0, -23.0);
        figures = meter.read();
        EXPECT_TRUE (figures.counting);
        EXPECT_NEAR (figures.integrated, -23.0, 0.1) << "the louder audio before the stream played is not in it";
        EXPECT_NEAR (figures.truePeak, -23.0, 0.2) << "a sine's true peak is its amplitude";

        meter.setCounting (false);
        play (5.0, -10.0);
        EXPECT_NEAR (meter.read().integrated, -23.0, 0.1) << "a stream that stopped adds nothing";

        meter.requestReset();
        meter.catchUp();
        figures = meter.read();
        EXPECT_FALSE (std::isfinite (figures.integrated));
        EXPECT_FALSE (std::isfinite (figures.truePeak));
        EXPECT_FALSE (std::isfinite (figures.shortTermMax));
        EXPECT_NEAR (figures.shortTerm, -10.0, 0.1) << "the reset leaves the live readings alone";
    }

    // What the mix may hand the meter that is no loudness: a sample that is not a number, audio
    // that stops coming (a host that bypasses or suspends the plug-in), more audio than the ring
    // holds before the meter's thread runs.
    TEST (LoudnessMeter, NeitherANaNNorAHostThatStopsNorAFullRingLeavesAFigureThatLies)
    {
        LoudnessMeter meter;
        meter.prepare (rate);
        meter.setCounting (true);
        std::vector<float> tone (4800);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = (float) (std::pow (10.0, -23.0 / 20.0) * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) i / rate));
        auto play = [&] (const std::vector<float>& block, int times)
        {
            for (int i = 0; i < times; ++i)
            {
                meter.push (block.data(), block.data(), (int) block.size());
                meter.catchUp();
            }
        };

        auto poisoned = tone;
        poisoned[100] = std::numeric_limits<float>::quiet_NaN();
        poisoned[200] = std::numeric_limits<float>::infinity();
        play (poisoned, 1);
        play (tone, 40);
        EXPECT_NEAR (meter.read().shortTerm, -23.0, 0.2) << "the filters go on after a NaN";
        EXPECT_NEAR (meter.read().integrated, -23.0, 0.2);

        juce::Thread::sleep (600);
        meter.catchUp();
        EXPECT_FALSE (std::isfinite (meter.read().shortTerm)) << "no audio for 600 ms: no live figure";
        EXPECT_NEAR (meter.read().integrated, -23.0, 0.2) << "what was measured stays";

        EXPECT_EQ (meter.read().droppedFrames, 0);
        for (int i = 0; i < 100; ++i) // ten seconds at once, far more than the ring holds
            meter.push (tone.data(), tone.data(), (int) tone.size());
        EXPECT_GT (meter.read().droppedFrames, 0);
    }

    // Left alone, the meter's own thread measures what the audio thread pushes; the describe call
    // tools use catches it up and says the same.
    TEST (LoudnessMeter, ItsThreadMeasuresWhatIsPushedAndToolsReadIt)
    {
        LoudnessMeter meter;
        meter.prepare (rate);
        meter.setCounting (true);
        std::vector<float> tone ((size_t) rate);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = (float) (std::pow (10.0, -23.0 / 20.0) * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) i / rate));

        // A second at a time: the ring holds under three.
        for (int second = 0; second < 4; ++second)
        {
            meter.push (tone.data(), tone.data(), (int) tone.size());
            juce::Thread::sleep (100);
        }
        // The integrated figure is published at the end of each pass, the others as they come.
        const auto settled = [&meter]
        { return meter.read().shortTerm > -23.1f && meter.read().integrated > -23.1f; };
        for (int waited = 0; waited < 500 && ! settled(); ++waited)
            juce::Thread::sleep (10);
        EXPECT_NEAR (meter.read().shortTerm, -23.0, 0.1);
        EXPECT_NEAR (meter.read().integrated, -23.0, 0.1);

        const auto described = juce::JSON::parse (LoudnessMeter::describeAll());
        ASSERT_TRUE (described.isArray());
        ASSERT_GE (described.size(), 1);
        const auto mine = described[described.size() - 1]; // meters are listed in creation order
        EXPECT_NEAR ((double) mine["integrated"], -23.0, 0.1);
        EXPECT_TRUE ((bool) mine["counting"]);
        EXPECT_TRUE (mine["truePeak"].isDouble());
    }

    // The loudness page draws the last minutes from the history: a second of short-term loudness
    // and true peak each, as the meter measured them, the seconds before the stream played
    // marked as not counting (and without a true peak, which only counts since the reset).
    TEST (LoudnessMeter, ItsHistoryKeepsEachSecondsShortTermLoudnessAndTruePeak)
    {
        LoudnessMeter meter;
        meter.prepare (rate);
        std::vector<float> tone (4800);
        auto play = [&] (int seconds, double dbfs)
        {
            for (int block = 0; block < seconds * 10; ++block)
            {
                for (size_t i = 0; i < tone.size(); ++i)
                    tone[i] = (float) (std::pow (10.0, dbfs / 20.0) * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) i / rate));
                meter.push (tone.data(), tone.data(), (int) tone.size());
                meter.catchUp();
            }
        };
        play (10, -40.0);
        meter.setCounting (true);
        play (20, -30.0);
        play (20, -14.0);

        std::vector<lumo::dsp::LoudnessHistory::Second> seconds (100);
        std::int64_t total = 0;
        const auto copied = meter.getHistory().copyLast ((int) seconds.size(), seconds.data(), total);
        ASSERT_EQ (copied, 50);
        EXPECT_EQ (total, 50);
        for (int second = 0; second < copied; ++second)
        {
            const auto& s = seconds[(size_t) second];
            const auto expected = second < 10 ? -40.0 : second < 30 ? -30.0 : -14.0;
            if (second % 10 >= 3) // the 3 s window is filled with the new level
            {
                EXPECT_NEAR (s.shortTerm, expected, 0.1) << second;
            }
            EXPECT_EQ (s.counting, second >= 10) << second;
            if (second < 10)
                EXPECT_FALSE (std::isfinite (s.truePeak)) << second;
            else
                EXPECT_NEAR (s.truePeak, expected, 0.2) << second;
        }

        // The host stops sending audio: the history goes on with empty seconds, one a second,
        // so that the graph's "now" stays now.
        juce::Thread::sleep (2200);
        meter.catchUp();
        std::int64_t later = 0;
        lumo::dsp::LoudnessHistory::Second last;
        meter.getHistory().copyLast (1, &last, later);
        EXPECT_GE (later, total + 1) << "a second without audio is a second of the history";
        EXPECT_LE (later, total + 10) << "never more than the time that passed";
        EXPECT_FALSE (std::isfinite (last.shortTerm));
    }

    // One thread adds, another copies as it paints, with no lock: every copy is whole seconds in
    // order, the newest last, however the two run against each other and around the ring.
    TEST (LoudnessHistory, ACopyWhileSecondsAreAddedHoldsOnlyWholeSecondsInOrder)
    {
        using lumo::dsp::LoudnessHistory;
        auto history = std::make_unique<LoudnessHistory>();
        constexpr int added = 200000;
        std::atomic<bool> done { false };
        std::thread writer ([&]
            {
                for (int i = 0; i < added; ++i)
                    history->add ({ (float) i, (float) -i, (i % 2) == 0 });
                done = true;
            });

        std::vector<LoudnessHistory::Second> copy (LoudnessHistory::seconds);
        int copies = 0;
        while (! done.load() || copies < 10)
        {
            const auto wanted = copies % 2 == 0 ? LoudnessHistory::seconds : 600;
            std::int64_t total = 0;
            const auto count = history->copyLast (wanted, copy.data(), total);
            ASSERT_LE (count, wanted);
            for (int k = 0; k < count; ++k)
            {
                const auto index = (float) (total - count + k);
                ASSERT_EQ (copy[(size_t) k].shortTerm, index) << "copy " << copies << ", second " << k;
                ASSERT_EQ (copy[(size_t) k].truePeak, -index);
                ASSERT_EQ (copy[(size_t) k].counting, ((int) index % 2) == 0);
            }
            ++copies;
        }
        writer.join();
    }

} // namespace

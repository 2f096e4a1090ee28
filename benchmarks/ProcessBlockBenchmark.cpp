// processBlock at 48 kHz against a baseline that only copies the block into the ring, the mix
// engine with and without its copy into the loudness meter, and what the meter's own thread
// spends measuring. Reported per stereo frame.
#include "support/ProcessorHarness.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    enum class Scenario
    {
        rampsSettled,
        rampsMoving,
        talkbackStereoMic
    };

    void reportPerFrame (benchmark::State& state, int blockSize)
    {
        // Seconds per stereo frame; printed with an SI prefix ("2.5n" is 2.5 ns).
        state.counters["per_frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void fillProgramme (juce::AudioBuffer<float>& buffer)
    {
        juce::Random random (7);
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (channel, i, random.nextFloat() - 0.5f);
    }

    void BM_ProcessBlock (benchmark::State& state, Scenario scenario)
    {
        const auto blockSize = (int) state.range (0);
        const auto withMic = scenario == Scenario::talkbackStereoMic;
        ProcessorHarness mix (ProcessorHarness::Set::stereo(), withMic ? ProcessorHarness::Set::stereo() : ProcessorHarness::Set::disabled(),
            48000.0, blockSize);
        auto& processor = mix.processor;

        juce::AudioBuffer<float> buffer (4, blockSize);
        fillProgramme (buffer);
        juce::MidiBuffer midi;

        if (withMic)
        {
            mix.set ("talkback", 1.0f);
            processor.processBlock (buffer, midi);
        }

        int generation;
        double rate;
        bool high = false;

        for (auto _ : state)
        {
            if (scenario == Scenario::rampsMoving)
                mix.set ("master", (high = ! high) ? -6.0f : 0.0f);

            processor.processBlock (buffer, midi);
            processor.getMixEngine().readFrames (nullptr, blockSize, generation, rate);
            benchmark::ClobberMemory();
        }

        reportPerFrame (state, blockSize);
    }

    // The settled mix alone, the frames going to the ring and, with `measured`, to the loudness
    // meter too: the difference is all the loudness costs the audio thread. The meter's ring is
    // emptied now and then outside the timing, as its thread would (a full ring would cost less):
    // preparing it again at the same rate leaves out what waits, and nothing else.
    void BM_MixEngineSettled (benchmark::State& state, bool measured)
    {
        const auto blockSize = (int) state.range (0);
        lumo::dsp::LoudnessMeter meter;
        lumo::dsp::MixEngine engine (&meter);
        lumo::dsp::MixLevels levels;
        engine.prepare (48000.0, blockSize, levels);

        juce::AudioBuffer<float> buffer (2, blockSize);
        fillProgramme (buffer);
        lumo::dsp::MixInput input;
        input.programmeLeft = buffer.getReadPointer (0);
        input.programmeRight = buffer.getReadPointer (1);
        input.numSamples = blockSize;

        int generation;
        double rate;
        int framesSinceDrain = 0;

        for (auto _ : state)
        {
            engine.process (input, levels, true, measured);
            engine.readFrames (nullptr, blockSize, generation, rate);
            benchmark::ClobberMemory();

            if ((framesSinceDrain += blockSize) >= 65536)
            {
                state.PauseTiming();
                meter.prepare (48000.0);
                framesSinceDrain = 0;
                state.ResumeTiming();
            }
        }

        reportPerFrame (state, blockSize);
    }

    // What measuring costs each frame: K-weighting, gating blocks, the 4x true-peak oversampling,
    // the figures read every 10 and 100 ms. The meter's own thread may take some of the frames
    // pushed here: the process's CPU time counts both. Per stereo frame; at 48 kHz, 48000 frames
    // a second of one core's time.
    void BM_LoudnessMeasuring (benchmark::State& state)
    {
        lumo::dsp::LoudnessMeter meter;
        meter.prepare (48000.0);
        meter.setCounting (true);
        juce::AudioBuffer<float> buffer (2, 4800);
        fillProgramme (buffer);

        for (auto _ : state)
        {
            meter.push (buffer.getReadPointer (0), buffer.getReadPointer (1), 4800);
            meter.catchUp();
        }

        reportPerFrame (state, 4800);
    }

    // Many meters in one process (a DAW session with LUMO on several tracks) at 384 kHz, each fed
    // 10 ms blocks in real time as a host would, for a second an iteration: "dropped" counts the
    // frames any meter's ring could not take, because its thread fell behind; "prepare_ms" is the
    // longest a prepare() at a new rate took, now and then on one of them, while the others measure
    // (it includes its own work: new states for 3 s at 384 kHz). Real time, the process's CPU.
    void BM_LoudnessManyMeters (benchmark::State& state)
    {
        const auto count = (int) state.range (0);
        constexpr double rate = 384000.0;
        constexpr int block = 3840;
        std::vector<std::unique_ptr<lumo::dsp::LoudnessMeter>> meters;
        for (int i = 0; i < count; ++i)
        {
            meters.push_back (std::make_unique<lumo::dsp::LoudnessMeter>());
            meters.back()->prepare (rate);
            meters.back()->setCounting (true);
        }
        juce::AudioBuffer<float> buffer (2, block);
        fillProgramme (buffer);

        double longestPrepareMs = 0.0;
        auto otherRate = false;

        for (auto _ : state)
        {
            auto next = std::chrono::steady_clock::now();
            for (int tick = 0; tick < 100; ++tick)
            {
                for (auto& meter : meters)
                    meter->push (buffer.getReadPointer (0), buffer.getReadPointer (1), block);

                if (tick % 25 == 12)
                {
                    const auto started = std::chrono::steady_clock::now();
                    meters.back()->prepare ((otherRate = ! otherRate) ? 352800.0 : rate);
                    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
                    longestPrepareMs = std::max (longestPrepareMs, took.count());
                }

                next += std::chrono::milliseconds (10);
                std::this_thread::sleep_until (next);
            }
        }

        juce::int64 dropped = 0;
        for (auto& meter : meters)
            dropped += meter->read().droppedFrames;
        state.counters["dropped"] = (double) dropped;
        state.counters["prepare_ms"] = longestPrepareMs;
    }

    void BM_BaselineCopyIntoRing (benchmark::State& state)
    {
        const auto blockSize = (int) state.range (0);
        lumo::dsp::OutputRing ring (192000);
        std::mutex ringLock;
        juce::AudioBuffer<float> buffer (2, blockSize);
        fillProgramme (buffer);

        for (auto _ : state)
        {
            {
                std::unique_lock<std::mutex> lock (ringLock, std::try_to_lock);
                ring.write (buffer.getReadPointer (0), buffer.getReadPointer (1), blockSize);
            }
            {
                std::lock_guard<std::mutex> lock (ringLock);
                ring.read (nullptr, blockSize);
            }
            benchmark::ClobberMemory();
        }

        reportPerFrame (state, blockSize);
    }
}

BENCHMARK (BM_BaselineCopyIntoRing)->Arg (32)->Arg (128)->Arg (512)->Arg (2048);
BENCHMARK_CAPTURE (BM_MixEngineSettled, withoutLoudness, false)->Arg (32)->Arg (128)->Arg (512)->Arg (2048);
BENCHMARK_CAPTURE (BM_MixEngineSettled, withLoudness, true)->Arg (32)->Arg (128)->Arg (512)->Arg (2048);
BENCHMARK (BM_LoudnessMeasuring)->MeasureProcessCPUTime();
BENCHMARK (BM_LoudnessManyMeters)->Arg (8)->Arg (16)->Arg (32)->Iterations (3)->UseRealTime()->MeasureProcessCPUTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_ProcessBlock, rampsSettled, Scenario::rampsSettled)->Arg (32)->Arg (128)->Arg (512)->Arg (2048);
BENCHMARK_CAPTURE (BM_ProcessBlock, rampsMoving, Scenario::rampsMoving)->Arg (32)->Arg (128)->Arg (512)->Arg (2048);
BENCHMARK_CAPTURE (BM_ProcessBlock, talkbackStereoMic, Scenario::talkbackStereoMic)->Arg (32)->Arg (128)->Arg (512)->Arg (2048);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"
#include "support/LumoEditorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <mutex>
#include <thread>

namespace
{
    using Set = ProcessorHarness::Set;

    TEST (RealTimeSafety, ProcessBlockNeverAllocatesAtAnyBlockSizeOrTalkbackState)
    {
        {
            AllocationCounter sanity;
            void* probe = ::operator new (16);
            ASSERT_GE (sanity.count(), 1u) << "the allocation hook must see allocations";
            ::operator delete (probe);
        }

        if (AllocationCounter::hooksMallocAndLocks())
        {
            // What JUCE's HeapBlock does when a MidiBuffer or an AudioBuffer grows.
            AllocationCounter sanity;
            juce::HeapBlock<char> block (16);
            block.realloc (4096);
            block.free();
            EXPECT_EQ (sanity.count(), 3u) << "malloc, realloc and free seen";

            std::mutex mutex;
            mutex.lock();
            mutex.unlock();
            EXPECT_EQ (sanity.locks(), 1u) << "a blocking lock seen";
            ASSERT_TRUE (mutex.try_lock());
            mutex.unlock();
            EXPECT_EQ (sanity.locks(), 1u) << "a try-lock is not a wait";
        }

        for (const auto blockSize : { 1, 32, 256, 4096, 8192 })
        {
            // The mix buffer is sized for 4096: the 8192-frame block is also mixed in chunks.
            ProcessorHarness mix (Set::stereo(), Set::stereo(), 48000.0, juce::jmin (blockSize, 4096));
            juce::AudioBuffer<float> buffer (4, blockSize);
            buffer.clear();
            juce::MidiBuffer midi;
            midi.ensureSize (64);

            // Off, timing, latched, switching off, off; with ramps moving at each change.
            for (const auto talkback : { 0.0f, 1.0f, 0.0f, 1.0f, 0.0f })
            {
                mix.set ("talkback", talkback);
                mix.set ("master", talkback > 0.5f ? -6.0f : 0.0f);

                AllocationCounter counter;
                for (int block = 0; block < 8; ++block)
                    mix.processor.processBlock (buffer, midi);
                EXPECT_EQ (counter.count(), 0u) << "block size " << blockSize << ", talkback " << talkback;
                EXPECT_EQ (counter.locks(), 0u) << "block size " << blockSize << ", talkback " << talkback;
            }
        }
    }

    // The mix reaches the loudness meter from processBlock itself, by a copy into its ring: the
    // measuring is the meter's own thread's, never the audio thread's.
    TEST (RealTimeSafety, TheLoudnessMeterIsFedWithoutAllocatingOrLocking)
    {
        ProcessorHarness mix (Set::stereo(), Set::disabled(), 48000.0, 128);
        auto& meter = mix.processor.getLoudnessMeter();
        meter.catchUp();
        ASSERT_FALSE (std::isfinite (meter.read().momentary));

        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        std::size_t allocations = 0, locks = 0;
        for (int block = 0; block < 375; ++block) // one second
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 128; ++i)
                    buffer.setSample (channel, i, 0.1f * std::sin ((float) (block * 128 + i) * 0.13f));

            AllocationCounter counter;
            mix.processor.processBlock (buffer, midi);
            allocations += counter.count();
            locks += counter.locks();
        }
        EXPECT_EQ (allocations, 0u);
        EXPECT_EQ (locks, 0u);

        meter.catchUp();
        EXPECT_NEAR (meter.read().momentary, -20.0f, 3.0f) << "the meter measured the blocks";
    }

    TEST (RealTimeSafety, BlocksFullOfMidiNeitherAllocateNorLock)
    {
        ProcessorHarness mix (Set::stereo(), Set::stereo(), 48000.0, 256);
        auto& processor = mix.processor;
        juce::AudioBuffer<float> buffer (4, 256);
        buffer.clear();

        // Mappings to move, a learn to capture, and feedback waiting to go out.
        processor.getMidiRemote().arm (lumo::midi::midicontrol::master);
        juce::MidiBuffer learn;
        learn.addEvent (juce::MidiMessage::controllerEvent (1, 7, 10), 0);
        processor.processBlock (buffer, learn);
        LumoProcessorTestAccess::refreshStatus (processor);
        LumoProcessorTestAccess::refreshStatus (processor);

        juce::MidiBuffer midi;
        midi.ensureSize (16384); // hosts hand over a buffer with room, as JUCE's VST3 wrapper does
        for (int round = 0; round < 20; ++round)
        {
            midi.clear();
            for (int i = 0; i < 256; ++i)
            {
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, (i * 7) % 128), i);
                midi.addEvent (juce::MidiMessage::noteOn (2, 36 + i % 12, (juce::uint8) (1 + i % 126)), i);
                midi.addEvent (juce::MidiMessage::noteOff (2, 36 + i % 12), i);
                midi.addEvent (juce::MidiMessage::pitchWheel (1, i * 64), i);
            }
            if (round % 5 == 0)
                processor.getMidiRemote().arm (lumo::midi::midicontrol::mute);

            AllocationCounter counter;
            processor.processBlock (buffer, midi);
            EXPECT_EQ (counter.count(), 0u) << "round " << round;
            EXPECT_EQ (counter.locks(), 0u) << "round " << round;

            LumoProcessorTestAccess::refreshStatus (processor); // moves applied, feedback queued
        }
    }
    TEST (RealTimeSafety, AnOpenEditorLeavesTheAudioThreadAlone)
    {
        // The editor's 33 ms timer takes the peaks and reads the talkback state and the clip
        // flags while the audio thread plays: nothing it does may make the audio thread wait.
        ProcessorHarness mix (Set::stereo(), Set::mono(), 48000.0, 256);
        lumo::editor::LumoEditor editor (mix.processor.editorParts());

        std::atomic<bool> playing { true };
        std::atomic<std::size_t> heapCalls { 0 }, locks { 0 }, blocks { 0 };
        std::thread audio ([&]
            {
            juce::AudioBuffer<float> buffer (3, 256);
            juce::MidiBuffer midi;
            midi.ensureSize (64);
            AllocationCounter counter;
            while (playing)
            {
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (0, i, 0.5f), buffer.setSample (1, i, -0.5f), buffer.setSample (2, i, 0.25f);
                mix.processor.processBlock (buffer, midi);
                blocks = blocks + 1;
                std::this_thread::yield();
            }
            heapCalls = counter.count();
            locks = counter.locks(); });

        // The editor's timer on this (the message) thread, as fast as it goes, while audio plays.
        auto lastBlocks = blocks.load();
        for (int tick = 0; tick < 200; ++tick)
        {
            LumoEditorTestAccess::tick (editor);
            while (blocks.load() == lastBlocks)
                std::this_thread::yield();
            lastBlocks = blocks.load();
        }
        playing = false;
        audio.join();

        EXPECT_GT (LumoEditorTestAccess::outMeters (editor).channels[0].level, 0.1f) << "the meters took the audio thread's peaks";
        EXPECT_EQ (heapCalls.load(), 0u);
        EXPECT_EQ (locks.load(), 0u);
    }
}

#include "support/MidiExchange.h"
#include "support/ProcessorHarness.h"
#include "editor/shared/ThemePalette.h"

#include <gtest/gtest.h>

using namespace lumo::plugin;
using namespace lumo::midi;

namespace
{
    juce::String settingsWithTheme (const char* theme)
    {
        return juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n")
            + "  <VALUE name=\"theme\" val=\"" + theme + "\"/>\n</PROPERTIES>\n";
    }

    TEST (ProcessorSettings, ThemeIsReadFromTheSettingsFileAndClamped)
    {
        struct Case
        {
            const char* stored;
            int expected;
        };
        const Case cases[] {
            { "0", 0 },
            { "2", 2 },
            { "7", 2 },
            { "-3", 0 },
            { "night", 0 },
            { nullptr, 1 },
        };

        for (const auto& c : cases)
        {
            TemporarySettingsHome home;
            if (c.stored != nullptr)
                home.writeSettings (settingsWithTheme (c.stored));

            lumo::editor::shared::themeIndex = -1;
            LumoProcessor processor;
            EXPECT_EQ (lumo::editor::shared::themeIndex.load(), c.expected) << (c.stored != nullptr ? c.stored : "(missing)");
        }
    }

    TEST (ProcessorIdentity, OffersOneNamedProgramThatCannotBeChangedOrRenamed)
    {
        TemporarySettingsHome home;
        LumoProcessor processor;
        EXPECT_EQ (processor.getNumPrograms(), 1);
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        EXPECT_EQ (processor.getProgramName (0), "Default");

        processor.changeProgramName (0, "Other");
        processor.setCurrentProgram (0);
        EXPECT_EQ (processor.getProgramName (0), "Default");
        EXPECT_EQ (processor.getName(), "LUMO");
    }

    TEST (ProcessorBuses, RefusesAMissingOrDisabledMainBusAndWideTalkback)
    {
        using Set = juce::AudioChannelSet;
        TemporarySettingsHome home;
        LumoProcessor processor;

        auto layout = [] (std::vector<Set> inputs, std::vector<Set> outputs)
        {
            juce::AudioProcessor::BusesLayout l;
            for (auto& s : inputs)
                l.inputBuses.add (s);
            for (auto& s : outputs)
                l.outputBuses.add (s);
            return l;
        };

        struct Case
        {
            juce::AudioProcessor::BusesLayout layout;
            bool accepted;
            const char* what;
        };
        const Case cases[] {
            { layout ({ Set::stereo() }, { Set::stereo() }), true, "stereo, no second bus" },
            { layout ({ Set::mono(), Set::disabled() }, { Set::mono() }), true, "mono, talkback disabled" },
            { layout ({ Set::stereo(), Set::stereo() }, { Set::stereo() }), true, "stereo talkback" },
            { layout ({ Set::stereo() }, { Set::mono() }), false, "stereo in, mono out" },
            { layout ({ Set::disabled() }, { Set::stereo() }), false, "main input disabled" },
            { layout ({}, { Set::stereo() }), false, "no main input" },
            { layout ({ Set::stereo() }, { Set::disabled() }), false, "main output disabled" },
            { layout ({ Set::stereo() }, {}), false, "no main output" },
            { layout ({ Set::stereo(), Set::createLCR() }, { Set::stereo() }), false, "three-channel talkback" },
        };

        for (const auto& c : cases)
            EXPECT_EQ (processor.isBusesLayoutSupported (c.layout), c.accepted) << c.what;
    }

    TEST (ReadFrames, ReportsGenerationAndRateEvenWhenEmptyAndANewRingAfterPrepare)
    {
        ProcessorHarness mix;
        int generation = -1;
        double rate = 0.0;

        EXPECT_EQ (mix.processor.getMixEngine().readFrames (nullptr, 4096, generation, rate), 0);
        EXPECT_EQ (rate, 48000.0);
        const auto firstGeneration = generation;

        mix.processSilence (256);
        mix.processor.releaseResources();
        mix.prepare (44100.0, 512);

        float frame[2];
        EXPECT_EQ (mix.processor.getMixEngine().readFrames (frame, 1, generation, rate), 0) << "frames before the rebuild are gone";
        EXPECT_EQ (rate, 44100.0);
        EXPECT_EQ (generation, firstGeneration + 1);

        mix.processSilence (44100 * 4 + 10);
        EXPECT_EQ (mix.drainRing().size(), 2u * 176399u) << "four seconds at 44.1 kHz, less one frame";

        mix.processSilence (256);
        mix.processor.releaseResources();
        mix.prepare (44100.0, 1024);
        EXPECT_EQ (mix.processor.getMixEngine().readFrames (frame, 1, generation, rate), 1) << "the same rate keeps the ring and its frames";
        EXPECT_EQ (generation, firstGeneration + 1);
    }

    //==============================================================================
    // The ring's gate is the processor's: open while its server runs and the host plays in
    // real time.
    TEST (RingGate, OfflineRenderingMovesMetersAndWritesNothingIntoTheRing)
    {
        ProcessorHarness lumo;
        lumo.processor.setNonRealtime (true);
        lumo.process (
            512, [] (int, juce::int64)
            { return 0.5f; },
            BlockSignal::silence);

        EXPECT_EQ (lumo.processor.getMixEngine().takeOutputPeak (0), 0.5f);
        EXPECT_TRUE (lumo.drainRing().empty());
    }

    TEST (RingGate, NothingReachesTheRingWhileNoServerRuns)
    {
        ProcessorHarness lumo;
        LumoProcessorTestAccess::setServerRunning (lumo.processor, false);
        lumo.process (
            512, [] (int, juce::int64)
            { return 0.5f; },
            BlockSignal::silence);
        EXPECT_TRUE (lumo.drainRing().empty());
    }

    //==============================================================================
    /** What the processor adds: everything goes out again after a preparation or a state load. */
    class ProcessorMidi : public MidiExchange<ProcessorHarness>
    {};

    TEST_F (ProcessorMidi, EverythingMappedGoesOutAgainAfterPreparationAndStateLoad)
    {
        learn (midicontrol::mute, juce::MidiMessage::controllerEvent (1, 20, 127));
        learn (midicontrol::master, juce::MidiMessage::controllerEvent (1, 7, 127));
        EXPECT_TRUE (exchange().empty()) << "nothing changed";

        const std::vector<std::vector<juce::uint8>> everything { { 0xb0, 7, 95 }, { 0xb0, 20, 0 } };
        harness.prepare (48000.0, 512);
        EXPECT_EQ (exchange(), everything);

        juce::MemoryBlock state;
        harness.processor.getStateInformation (state);
        harness.processor.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (exchange(), everything);

        harness.processor.getMidiRemote().clearMapping (midicontrol::mute);
        EXPECT_EQ (harness.processor.getMidiRemote().getMapping (midicontrol::mute), -1);
        EXPECT_TRUE (harness.home.savedSettings().contains ("name=\"midi.mute\" val=\"-1\""));
    }
}

// MIDI learn, control moves and feedback, in-process: the audio thread's side through the
// remote's input, the timer's side through its tick.
#include "support/MidiExchange.h"
#include "support/MidiRemoteHarness.h"

#include <gtest/gtest.h>

#include <thread>

using namespace lumo::midi;

namespace
{
    using juce::MidiMessage;

    /** MidiRemote alone. */
    class Midi : public MidiExchange<MidiRemoteHarness>
    {
    protected:
        MidiRemote& remote = harness.remote;
    };

    using Bytes = std::vector<juce::uint8>;
    constexpr int masterOnCc7 = midimapping::make (midimapping::controlChange, 1, 7);

    TEST_F (Midi, ANoteOffNeverCompletesALearnButTheNextNoteOnDoes)
    {
        remote.arm (midicontrol::master);
        block ({ MidiMessage::noteOff (3, 36) });
        tick();
        EXPECT_EQ (remote.getMapping (midicontrol::master), -1);
        EXPECT_EQ (remote.getLearnTarget(), midicontrol::master);

        block ({ MidiMessage::noteOn (3, 36, (juce::uint8) 100) });
        tick();
        const auto mapping = remote.getMapping (midicontrol::master);
        EXPECT_EQ (mapping, midimapping::make (midimapping::note, 3, 36));
        EXPECT_EQ (remote.getLearnTarget(), -1);
        EXPECT_EQ (harness.home.savedSettings().contains ("name=\"midi.master\" val=\"" + juce::String (mapping) + "\""), true);
    }

    TEST_F (Midi, AControlChangeAtZeroIsLearntAndMovesNothing)
    {
        const auto before = value ("program");
        learn (midicontrol::programme, MidiMessage::controllerEvent (2, 21, 0));
        EXPECT_EQ (remote.getMapping (midicontrol::programme), midimapping::make (midimapping::controlChange, 2, 21));
        EXPECT_EQ (value ("program"), before);
    }

    TEST_F (Midi, ArmingTwiceDisarmsAndArmingAnotherMovesTheArming)
    {
        remote.arm (midicontrol::mic);
        remote.arm (midicontrol::mic);
        EXPECT_EQ (remote.getLearnTarget(), -1);
        remote.arm (midicontrol::mic);
        remote.arm (midicontrol::mute);
        EXPECT_EQ (remote.getLearnTarget(), midicontrol::mute);
        remote.cancelLearn();
        EXPECT_EQ (remote.getLearnTarget(), -1);
    }

    TEST_F (Midi, ACaptureAndADisarmRacingNeverBothWin)
    {
        for (int round = 0; round < 300; ++round)
        {
            remote.clearMapping (midicontrol::master);
            remote.cancelLearn();
            remote.arm (midicontrol::master);

            std::thread disarm ([this]
                { remote.arm (midicontrol::master); });
            block ({ MidiMessage::controllerEvent (1, 7, 64) });
            disarm.join();
            tick();

            // The capture won (and the click armed again), or the disarm won and nothing was learnt.
            const auto learnt = remote.getMapping (midicontrol::master) == masterOnCc7;
            EXPECT_EQ (learnt, remote.getLearnTarget() == midicontrol::master) << "round " << round;
        }
    }

    TEST_F (Midi, MuteTogglesOnPressesFrom64AndIgnoresReleases)
    {
        learn (midicontrol::mute, MidiMessage::controllerEvent (1, 20, 127));
        ASSERT_EQ (value ("mute"), 0.0f);

        struct Step
        {
            int ccValue;
            float mute;
        };
        for (const auto& step : { Step { 127, 1.0f }, Step { 0, 1.0f }, Step { 127, 0.0f }, Step { 63, 0.0f } })
        {
            exchange ({ MidiMessage::controllerEvent (1, 20, step.ccValue) });
            EXPECT_EQ (value ("mute"), step.mute) << "value " << step.ccValue;
        }

        // A knob swept from 60 to 70: a toggle at each message from 64 (seven of them).
        block ({ MidiMessage::controllerEvent (1, 20, 60), MidiMessage::controllerEvent (1, 20, 62),
            MidiMessage::controllerEvent (1, 20, 64), MidiMessage::controllerEvent (1, 20, 65),
            MidiMessage::controllerEvent (1, 20, 66), MidiMessage::controllerEvent (1, 20, 67),
            MidiMessage::controllerEvent (1, 20, 68), MidiMessage::controllerEvent (1, 20, 69),
            MidiMessage::controllerEvent (1, 20, 70) });
        tick();
        EXPECT_EQ (value ("mute"), 1.0f);
    }

    // The loudness reset is learnt like the six functions and stored under its own key; each press
    // resets, a release does nothing, and nothing is ever fed back to its control.
    TEST_F (Midi, TheLoudnessResetIsLearntAndEachPressResetsWithNoFeedback)
    {
        int resets = 0;
        remote.onLoudnessReset = [&resets]
        { ++resets; };
        learn (midicontrol::loudnessReset, MidiMessage::noteOn (1, 40, (juce::uint8) 100));
        EXPECT_EQ (remote.getMapping (midicontrol::loudnessReset), midimapping::make (midimapping::note, 1, 40));
        EXPECT_TRUE (harness.home.savedSettings().contains ("name=\"midi.loudnessReset\""));
        EXPECT_EQ (resets, 0) << "the note that was learnt resets nothing";

        struct Step
        {
            MidiMessage message;
            int resets;
        };
        for (const auto& step : { Step { MidiMessage::noteOn (1, 40, (juce::uint8) 90), 1 }, Step { MidiMessage::noteOff (1, 40), 1 },
                 Step { MidiMessage::noteOn (1, 40, (juce::uint8) 1), 2 }, Step { MidiMessage::noteOn (1, 41, (juce::uint8) 90), 2 } })
        {
            const auto out = exchange ({ step.message });
            EXPECT_EQ (resets, step.resets) << step.message.getDescription();
            EXPECT_TRUE (out.empty()) << "no feedback for an action";
        }

        remote.clearMapping (midicontrol::loudnessReset);
        exchange ({ MidiMessage::noteOn (1, 40, (juce::uint8) 90) });
        EXPECT_EQ (resets, 2);
    }

    TEST_F (Midi, TalkbackOnANoteFollowsTheKey)
    {
        learn (midicontrol::talkback, MidiMessage::noteOn (1, 60, (juce::uint8) 90));
        exchange ({ MidiMessage::noteOn (1, 60, (juce::uint8) 10) });
        EXPECT_EQ (value ("talkback"), 1.0f);
        exchange ({ MidiMessage::noteOff (1, 60) });
        EXPECT_EQ (value ("talkback"), 0.0f);
        exchange ({ MidiMessage::noteOn (1, 60, (juce::uint8) 0) });
        EXPECT_EQ (value ("talkback"), 0.0f);
    }

    TEST_F (Midi, TheFirstFunctionInTableOrderWinsASharedController)
    {
        learn (midicontrol::master, MidiMessage::controllerEvent (1, 7, 0));
        learn (midicontrol::programme, MidiMessage::controllerEvent (1, 7, 0));
        const auto master = value ("master");

        exchange ({ MidiMessage::controllerEvent (1, 7, 127) });
        EXPECT_EQ (value ("program"), 1.0f);
        EXPECT_EQ (value ("master"), master);
    }

    TEST_F (Midi, AControllerMoveSetsThePositionAndIsNotEchoed)
    {
        learn (midicontrol::master, MidiMessage::controllerEvent (1, 7, 0));
        const auto feedback = exchange ({ MidiMessage::controllerEvent (1, 7, 64) });
        EXPECT_FLOAT_EQ (value ("master"), 64.0f / 127.0f);
        EXPECT_TRUE (feedback.empty());

        // A change from the editor goes out as CC 7.
        harness.host.parameters.getParameter ("master")->setValueNotifyingHost (1.0f);
        EXPECT_EQ (exchange(), (std::vector<Bytes> { { 0xb0, 7, 127 } }));
    }

    TEST_F (Midi, AContinuousFunctionOnANoteJumpsToItsEndsWithoutFeedback)
    {
        learn (midicontrol::programme, MidiMessage::noteOn (4, 48, (juce::uint8) 1));
        EXPECT_TRUE (exchange ({ MidiMessage::noteOn (4, 48, (juce::uint8) 100) }).empty());
        EXPECT_EQ (value ("program"), 1.0f);
        EXPECT_FLOAT_EQ (harness.host.parameters.getParameter ("program")->convertFrom0to1 (value ("program")), 20.0f);
        EXPECT_TRUE (exchange ({ MidiMessage::noteOff (4, 48) }).empty());
        EXPECT_FLOAT_EQ (harness.host.parameters.getParameter ("program")->convertFrom0to1 (value ("program")), -20.0f);
    }

    TEST_F (Midi, FeedbackCarriesMuteAndTalkbackStatesAndStopsWhenSwitchedOff)
    {
        learn (midicontrol::mute, MidiMessage::controllerEvent (1, 20, 127));
        learn (midicontrol::talkback, MidiMessage::noteOn (2, 60, (juce::uint8) 127));

        EXPECT_EQ (exchange ({ MidiMessage::controllerEvent (1, 20, 127) }), (std::vector<Bytes> { { 0xb0, 20, 127 } }));

        harness.set ("talkback", 1.0f);
        block();
        tick();
        EXPECT_EQ (block(), (std::vector<Bytes> { { 0x91, 60, 127 } }));

        remote.toggleFeedback();
        EXPECT_FALSE (remote.isFeedbackOn());
        harness.set ("mute", 0.0f);
        EXPECT_TRUE (exchange().empty());
        EXPECT_TRUE (harness.home.savedSettings().contains ("name=\"midiFeedback\" val=\"0\""));

        remote.toggleFeedback();
        EXPECT_EQ (exchange(), (std::vector<Bytes> { { 0x91, 60, 127 }, { 0xb0, 20, 0 } })) << "everything once, in table order";
    }

    TEST_F (Midi, MessagesOfOneBlockReachTheTimerInOrder)
    {
        learn (midicontrol::talkback, MidiMessage::noteOn (1, 62, (juce::uint8) 1));
        remote.arm (midicontrol::mute);

        // A learn, then a press and a release: the release, applied last, leaves talkback off.
        block ({ MidiMessage::noteOn (1, 61, (juce::uint8) 1), MidiMessage::noteOn (1, 62, (juce::uint8) 1),
            MidiMessage::noteOff (1, 62) });
        tick();
        EXPECT_EQ (remote.getMapping (midicontrol::mute), midimapping::make (midimapping::note, 1, 61));
        EXPECT_EQ (value ("mute"), 0.0f) << "the captured note moves nothing";
        EXPECT_EQ (value ("talkback"), 0.0f);
    }

    TEST_F (Midi, MappingsAreReadFromTheSettingsAtConstruction)
    {
        harness.home.writeSettings ("<PROPERTIES><VALUE name=\"midi.tbdim\" val=\"" + juce::String (masterOnCc7)
            + "\"/><VALUE name=\"midiFeedback\" val=\"0\"/></PROPERTIES>");
        lumo::settings::UserSettings settings;
        MidiRemote fresh (harness.host.parameters, settings);
        EXPECT_EQ (fresh.getMapping (midicontrol::tbdim), masterOnCc7);
        EXPECT_EQ (fresh.getMapping (midicontrol::mute), -1);
        EXPECT_FALSE (fresh.isFeedbackOn());
    }

    TEST_F (Midi, AMappingEditedOutOfRangeMeansNoMappingAndSendsNothing)
    {
        const int codes[] {
            midimapping::make (midimapping::controlChange, 1, 128), // number past 127
            midimapping::make (midimapping::note, 1, 200),
            midimapping::make (midimapping::controlChange, 0, 7), // channel 0
            midimapping::make (midimapping::controlChange, 17, 7),
            midimapping::make (3, 1, 7), // unknown kind
            midimapping::make (midimapping::controlChange, 1, 7) | (1 << 24),
        };

        for (const auto code : codes)
        {
            harness.home.writeSettings ("<PROPERTIES><VALUE name=\"midi.mute\" val=\"" + juce::String (code) + "\"/></PROPERTIES>");
            lumo::settings::UserSettings settings;
            const MidiRemote fresh (harness.host.parameters, settings);
            EXPECT_EQ (fresh.getMapping (midicontrol::mute), -1) << code;
        }

        EXPECT_TRUE (midimapping::isValid (midimapping::make (midimapping::note, 16, 127)));
        EXPECT_TRUE (midimapping::isValid (midimapping::make (midimapping::controlChange, 1, 0)));
    }
}

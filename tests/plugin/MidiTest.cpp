// MIDI through the VST3 interface: mappings from the user's settings, moves from a controller,
// and the feedback the plug-in sends back, read from its MIDI output.
#include "support/HostedLumo.h"

#include <gtest/gtest.h>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    juce::String mappingsXml()
    {
        // mute on CC 20 and master on CC 7, channel 1; talkback on note 60, channel 2.
        return "<PROPERTIES>"
               "<VALUE name=\"midi.mute\" val=\""
            + juce::String ((1 << 16) | (1 << 8) | 20) + "\"/>"
                                                         "<VALUE name=\"midi.master\" val=\""
            + juce::String ((1 << 16) | (1 << 8) | 7) + "\"/>"
                                                        "<VALUE name=\"midi.talkback\" val=\""
            + juce::String ((2 << 16) | (2 << 8) | 60) + "\"/>"
                                                         "</PROPERTIES>";
    }

    float silence (int, juce::int64) { return 0.0f; }

    class HostedMidi : public testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE (lumo.isLoaded()); }

        /** A block with these messages, the plug-in's timer, then the block that carries the feedback. */
        std::vector<Bytes> exchange (std::initializer_list<juce::MidiMessage> messages = {})
        {
            lumo.processWithMidi (silence, messages);
            EXPECT_TRUE (lumo.sentMidi().empty()) << "input MIDI never comes back out";
            juce::MessageManager::getInstance()->runDispatchLoopUntil (80);
            lumo.process (silence);
            return lumo.sentMidi();
        }

        float value (const juce::String& name)
        {
            auto* parameter = PluginHost::findParameter (lumo.plugin(), name);
            return parameter != nullptr ? parameter->getValue() : -1.0f;
        }

        HostedLumo lumo { 48000.0, 256, mappingsXml() };
    };

    TEST_F (HostedMidi, EveryMappedFunctionIsSentOnceAfterLoadingThenOnlyChanges)
    {
        EXPECT_EQ (exchange(), (std::vector<Bytes> { { 0x81, 60, 0 }, { 0xb0, 7, 95 }, { 0xb0, 20, 0 } }));
        EXPECT_TRUE (exchange().empty());
    }

    TEST_F (HostedMidi, AControllerMovesMasterWithoutEchoAndTogglesMuteWithFeedback)
    {
        exchange();
        EXPECT_TRUE (exchange ({ juce::MidiMessage::controllerEvent (1, 7, 64) }).empty());
        EXPECT_NEAR (value ("Master"), 64.0f / 127.0f, 1.0e-6f);

        EXPECT_EQ (exchange ({ juce::MidiMessage::controllerEvent (1, 20, 127) }), (std::vector<Bytes> { { 0xb0, 20, 127 } }));
        EXPECT_EQ (value ("Mute"), 1.0f);
    }

    TEST_F (HostedMidi, TalkbackFollowsItsNoteAndItsLightFollowsTalkback)
    {
        exchange();
        lumo.processWithMidi (silence, { juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100) });
        juce::MessageManager::getInstance()->runDispatchLoopUntil (80);
        EXPECT_EQ (value ("Talkback"), 1.0f);

        // The next block turns talkback on; the tick after it lights the key.
        EXPECT_EQ (exchange(), (std::vector<Bytes> { { 0x91, 60, 127 } }));
    }
}

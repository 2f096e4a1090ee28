// MIDI through the VST3 interface: mappings from the user's settings, moves from a controller,
// and the feedback the plug-in sends back, read from its MIDI output.
#include "support/HostedLumo.h"
#include "support/TestSocket.h"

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
                                                         "<VALUE name=\"midi.obsLight\" val=\""
            + juce::String ((2 << 16) | (3 << 8) | 61) + "\"/>"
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
        EXPECT_EQ (exchange(), (std::vector<Bytes> { { 0x81, 60, 0 }, { 0xb0, 7, 95 }, { 0xb0, 20, 0 }, { 0x82, 61, 0 } }));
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

    // The OBS light (note 61, channel 3): lit once a page on air in OBS reports that it plays,
    // off within a second of a report of a cut; the controller's press on it moves nothing.
    TEST_F (HostedMidi, TheObsLightFollowsWhatOBSPlaysAndMovesNothing)
    {
        exchange();
        const auto before = std::vector<float> { value ("Program"), value ("Mic"), value ("Master"), value ("Mute"), value ("Talkback") };
        EXPECT_TRUE (exchange ({ juce::MidiMessage::noteOn (3, 61, (juce::uint8) 100) }).empty());
        EXPECT_EQ ((std::vector<float> { value ("Program"), value ("Mic"), value ("Master"), value ("Mute"), value ("Talkback") }), before);

        auto stream = std::make_unique<TestSocket> (47100);
        ASSERT_TRUE (stream->send (httpGet ("/obs-stream?page=onair", "127.0.0.1:47100")));
        const auto token = streamTokenIn (stream->receiveExactly (streamResponseHeader().size() + 16, 5000));
        ASSERT_FALSE (token.empty());

        std::vector<Bytes> lit;
        for (int report = 1; report <= 20 && lit.empty(); ++report)
        {
            lumo.process (silence);
            stream->receiveSome (10);
            TestSocket reporter (47100);
            reporter.send (httpGet ("/obs-report?stream=" + token + "&played=" + std::to_string (4800 * report)
                    + "&underruns=0&skips=0&reserve=61&ppm=0&delay=68&context=running&rate=48000&path=ring&onair=1", "127.0.0.1:47100"));
            reporter.receiveResponse (1000);
            lit = exchange();
        }
        EXPECT_EQ (lit, (std::vector<Bytes> { { 0x92, 61, 127 } })) << "lit while OBS plays on air";

        // A report with a cut: off, for the minute after it.
        TestSocket reporter (47100);
        reporter.send (httpGet ("/obs-report?stream=" + token + "&played=200000&underruns=1&skips=0&reserve=61&ppm=0&delay=68&context=running&rate=48000&path=ring&onair=1",
            "127.0.0.1:47100"));
        reporter.receiveResponse (1000);
        std::vector<Bytes> off;
        for (int waited = 0; waited < 1000 && off.empty(); waited += 80)
            off = exchange();
        EXPECT_EQ (off, (std::vector<Bytes> { { 0x82, 61, 0 } })) << "off within a second of the report of a cut";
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

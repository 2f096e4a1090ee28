#pragma once

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** What a test of MIDI does with either harness: blocks of messages in and out, timer ticks. */
template<typename Harness>
class MidiExchange : public testing::Test
{
protected:
    MidiExchange() { tick(); } // the first tick after construction sends everything once

    /** One audio block carrying these messages; returns what the plug-in sent back. */
    std::vector<std::vector<juce::uint8>> block (std::initializer_list<juce::MidiMessage> messages = {})
    {
        juce::MidiBuffer in;
        int position = 0;
        for (const auto& message : messages)
            in.addEvent (message, position++);

        std::vector<std::vector<juce::uint8>> sent;
        for (const auto metadata : harness.block (in))
        {
            EXPECT_EQ (metadata.samplePosition, 0);
            sent.emplace_back (metadata.data, metadata.data + metadata.numBytes);
        }
        return sent;
    }

    void tick() { harness.tick(); }

    /** Messages in, timer tick, then the feedback that the next block carries out. */
    std::vector<std::vector<juce::uint8>> exchange (std::initializer_list<juce::MidiMessage> messages = {})
    {
        const auto echo = block (messages);
        EXPECT_TRUE (echo.empty()) << "the input never comes back out";
        tick();
        return block();
    }

    float value (const char* id) { return harness.value (id); }

    void learn (int control, const juce::MidiMessage& message)
    {
        harness.arm (control);
        block ({ message });
        tick();
        block();
    }

    Harness harness;
};

/*
 * Feeds noise through the built plug-in in several bus layouts and block sizes, and requires the
 * main output to equal the main input in every bit. Each case loads its own instance, sets the
 * layout, prepares it, then compares 40 blocks with copies taken before processing.
 */
#include "support/BuiltPlugin.h"

#include <gtest/gtest.h>

namespace
{
    using Set = juce::AudioChannelSet;

    struct PassThroughCase
    {
        Set main;
        std::optional<Set> talkback;
        int blockSize;
    };

    class PassThrough : public testing::TestWithParam<PassThroughCase>
    {};

    TEST_P (PassThrough, TheHostOutputEqualsTheProgrammeInputBitForBit)
    {
        const auto& c = GetParam();
        auto loaded = PluginHost::load (builtBundle(), 48000.0, c.blockSize);
        ASSERT_TRUE (loaded) << loaded.error;
        auto& plugin = *loaded.instance;

        // Comes before the preparation and before the channel counts are read, since both depend
        // on the layout.
        ASSERT_TRUE (plugin.setBusesLayout (PluginHost::makeLayout (c.main, c.main, c.talkback)));
        plugin.prepareToPlay (48000.0, c.blockSize);

        // A fixed seed gives the same noise on each run, so a failure can be repeated.
        juce::Random random (1234);
        // Input and output share one buffer, which must fit the larger side: mono main with stereo
        // talkback has three inputs and one output, so three channels are allocated and one is
        // compared.
        const auto channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        const auto outputs = plugin.getMainBusNumOutputChannels();
        juce::AudioBuffer<float> buffer (channels, c.blockSize);
        juce::MidiBuffer midi;

        for (int block = 0; block < 40; ++block)
        {
            // The talkback channels get noise as well, so any of it leaking into the output breaks
            // the comparison.
            for (int channel = 0; channel < channels; ++channel)
                for (int i = 0; i < c.blockSize; ++i)
                    buffer.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

            // processBlock overwrites the buffer in place, so the input has to be copied first.
            juce::AudioBuffer<float> input;
            input.makeCopyOf (buffer);
            plugin.processBlock (buffer, midi);

            for (int channel = 0; channel < outputs; ++channel)
                ASSERT_EQ (0, std::memcmp (buffer.getReadPointer (channel), input.getReadPointer (channel), sizeof (float) * (size_t) c.blockSize))
                    << "block " << block << " channel " << channel;
        }

        plugin.releaseResources();
    }

    // One row a line.
    // clang-format off
    INSTANTIATE_TEST_SUITE_P (Layouts, PassThrough, testing::Values (
        PassThroughCase { Set::stereo(), Set::disabled(), 256 },
        PassThroughCase { Set::mono(), Set::disabled(), 64 },
        PassThroughCase { Set::stereo(), Set::mono(), 512 },
        PassThroughCase { Set::stereo(), Set::stereo(), 1 },
        PassThroughCase { Set::mono(), Set::stereo(), 4096 }),
        [] (const auto& testInfo)
        {
            // GoogleTest allows only letters, digits and underscores in these names, hence the
            // filter. "L R" loses its space, and the first row becomes LR_talkback_none_block256.
            const auto& c = testInfo.param;
            const auto talkback = c.talkback.has_value() && ! c.talkback->isDisabled() ? c.talkback->getSpeakerArrangementAsString()
                                                                                       : juce::String ("none");
            return (c.main.getSpeakerArrangementAsString() + "_talkback_" + talkback + "_block" + juce::String (c.blockSize))
                .retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_")
                .toStdString();
        });
    // clang-format on
}

#pragma once

#include "support/LumoProcessorTestAccess.h"
#include "support/TemporarySettingsHome.h"

#include <vector>

/** An in-process LUMO with a chosen bus layout, fed block by block, whose mix is read back
    from its ring as interleaved frames. */
class MixHarness
{
public:
    using Set = juce::AudioChannelSet;

    explicit MixHarness (Set main = Set::stereo(), Set talkback = Set::disabled(),
                         double sampleRate = 48000.0, int maximumBlock = 512)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (main);
        layout.inputBuses.add (talkback);
        layout.outputBuses.add (main);
        processor.setBusesLayout (layout);
        prepare (sampleRate, maximumBlock);
    }

    /** Prepares the processor again, as a host does. Preparing starts a server, which would drain
        the ring behind the test's back: it is stopped again, the ring left open to writes. */
    void prepare (double sampleRate, int maximumBlock)
    {
        processor.prepareToPlay (sampleRate, maximumBlock);
        LumoProcessorTestAccess::stopServerKeepRingOpen (processor);
    }

    void set (const char* id, float plainValue)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    int mainChannels() const { return processor.getMainBusNumInputChannels(); }
    int talkbackChannels() const { return processor.getChannelCountOfBus (true, 1); }

    /** Runs one block: programme channels first, then talkback channels, each a function of
        the sample index within the whole run. */
    template <typename Programme, typename Mic>
    void process (int numSamples, Programme programme, Mic mic)
    {
        const auto channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        buffer.setSize (channels, numSamples, false, false, true);

        for (int channel = 0; channel < mainChannels(); ++channel)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (channel, i, programme (channel, samplesRun + i));

        for (int channel = 0; channel < talkbackChannels(); ++channel)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (mainChannels() + channel, i, mic (channel, samplesRun + i));

        processor.processBlock (buffer, midi);
        samplesRun += numSamples;
    }

    void processSilence (int numSamples)
    {
        process (numSamples, [] (int, juce::int64) { return 0.0f; }, [] (int, juce::int64) { return 0.0f; });
    }

    /** Everything the ring holds, interleaved left and right. */
    std::vector<float> drainRing()
    {
        std::vector<float> frames;
        std::vector<float> chunk (2 * 4096);
        int generation = 0;
        double rate = 0.0;

        for (int n; (n = processor.readFrames (chunk.data(), 4096, generation, rate)) > 0;)
            frames.insert (frames.end(), chunk.begin(), chunk.begin() + 2 * n);

        return frames;
    }

    TemporarySettingsHome home;
    LumoProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::int64 samplesRun = 0;
};

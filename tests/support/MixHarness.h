#pragma once

#include "support/BlockSignal.h"
#include "dsp/MixEngine.h"

using namespace lumo::dsp;

/** The mix engine alone, as the processor drives it, with no processor, settings file, timer or
    server: a bus layout, parameter values set by ID, blocks fed one by one, and the mix read
    back from the ring as interleaved frames. */
class MixHarness
{
public:
    using Set = juce::AudioChannelSet;

    explicit MixHarness (Set main = Set::stereo(), Set talkback = Set::disabled(),
        double sampleRate = 48000.0, int maximumBlock = 512)
        : mainChannelCount (main.size()),
          talkbackChannelCount (talkback.size())
    {
        prepare (sampleRate, maximumBlock);
    }

    void prepare (double sampleRate, int maximumBlock) { engine.prepare (sampleRate, maximumBlock, levels); }

    /** A parameter's plain value, by its ID: decibels, or above 0.5 for on. */
    void set (const char* id, float plainValue)
    {
        const juce::String name (id);
        if (name == params::programme.id)
            levels.programmeDb = plainValue;
        else if (name == params::mic.id)
            levels.micDb = plainValue;
        else if (name == params::tbdim.id)
            levels.tbdimDb = plainValue;
        else if (name == params::talkback.id)
            levels.talkbackPressed = plainValue > 0.5f;
        else if (name == params::master.id)
            levels.masterDb = plainValue;
        else if (name == params::mute.id)
            levels.muted = plainValue > 0.5f;
    }

    int mainChannels() const { return mainChannelCount; }
    int talkbackChannels() const { return talkbackChannelCount; }

    /** Runs one block of the programme and microphone signals (see BlockSignal::fill). */
    template<typename Programme, typename Mic>
    void process (int numSamples, Programme programme, Mic mic)
    {
        buffer.setSize (mainChannelCount + talkbackChannelCount, numSamples, false, false, true);
        BlockSignal::fill (buffer, mainChannelCount, talkbackChannelCount, samplesRun, programme, mic);

        MixInput input;
        input.numSamples = numSamples;
        input.programmeLeft = buffer.getReadPointer (0);
        input.programmeRight = buffer.getReadPointer (mainChannelCount > 1 ? 1 : 0);
        input.micChannels = juce::jmin (2, talkbackChannelCount);
        for (int channel = 0; channel < input.micChannels; ++channel)
            input.mic[channel] = buffer.getReadPointer (mainChannelCount + channel);

        engine.process (input, levels, ringOpen);
        samplesRun += numSamples;
    }

    void processSilence (int numSamples) { process (numSamples, BlockSignal::silence, BlockSignal::silence); }

    /** Everything the ring holds, interleaved left and right. */
    std::vector<float> drainRing() { return BlockSignal::drain (engine); }

    MixEngine engine;
    MixLevels levels;
    bool ringOpen = true; // as while a server runs and the host plays in real time
    juce::AudioBuffer<float> buffer;
    juce::int64 samplesRun = 0;

private:
    int mainChannelCount, talkbackChannelCount;
};

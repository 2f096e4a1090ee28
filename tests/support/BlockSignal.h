#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** What both harnesses do with audio: fill a block from signal functions, and drain a ring. */
namespace BlockSignal
{
    /** Programme channels first, then talkback channels, each a function of (channel, the sample
        index within the whole run). */
    template<typename Programme, typename Mic>
    void fill (juce::AudioBuffer<float>& buffer, int mainChannels, int talkbackChannels, juce::int64 firstSample,
        Programme programme, Mic mic)
    {
        for (int channel = 0; channel < mainChannels; ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (channel, i, programme (channel, firstSample + i));

        for (int channel = 0; channel < talkbackChannels; ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (mainChannels + channel, i, mic (channel, firstSample + i));
    }

    /** Everything a source's readFrames holds, interleaved left and right. */
    template<typename Source>
    std::vector<float> drain (Source& source)
    {
        std::vector<float> frames;
        std::vector<float> chunk (2 * 4096);
        int generation = 0;
        double rate = 0.0;

        for (int n; (n = source.readFrames (chunk.data(), 4096, generation, rate)) > 0;)
            frames.insert (frames.end(), chunk.begin(), chunk.begin() + 2 * n);

        return frames;
    }

    inline float silence (int, juce::int64) { return 0.0f; }
}

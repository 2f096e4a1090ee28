#include "LoopedSignal.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    constexpr double longestFileSeconds = 30.0 * 60.0;

    juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& source, double fromRate, double toRate)
    {
        if (juce::exactlyEqual (fromRate, toRate))
            return source;

        const auto ratio = fromRate / toRate;
        const auto length = (int) std::floor (source.getNumSamples() / ratio);
        juce::AudioBuffer<float> result (source.getNumChannels(), juce::jmax (1, length));
        result.clear();

        for (int channel = 0; channel < source.getNumChannels(); ++channel)
        {
            juce::LagrangeInterpolator interpolator;
            interpolator.process (ratio, source.getReadPointer (channel), result.getWritePointer (channel), length);
        }

        return result;
    }
}

LoopedSignal::LoopedSignal (juce::AudioBuffer<float> samplesToPlay, juce::String text)
    : samples (std::make_shared<const juce::AudioBuffer<float>> (std::move (samplesToPlay))),
      description (std::move (text))
{
}

LoopedSignal LoopedSignal::chime (double sampleRate)
{
    constexpr double noteSeconds = 0.5;
    constexpr double frequencies[] { 523.25, 659.26, 783.99, 1046.50 };
    constexpr float peak = 0.25f; // -12 dBFS

    const auto noteLength = (int) std::round (noteSeconds * sampleRate);
    juce::AudioBuffer<float> buffer (1, noteLength * (int) std::size (frequencies));

    for (size_t note = 0; note < std::size (frequencies); ++note)
    {
        auto* samples = buffer.getWritePointer (0, (int) note * noteLength);

        for (int i = 0; i < noteLength; ++i)
        {
            const auto t = i / sampleRate;
            const auto attack = juce::jmin (1.0, t / 0.005);
            const auto decay = std::exp (-t * 6.0);
            const auto phase = juce::MathConstants<double>::twoPi * frequencies[note] * t;
            samples[i] = (float) (peak * attack * decay * (0.85 * std::sin (phase) + 0.15 * std::sin (2.0 * phase)));
        }
    }

    return { std::move (buffer), "built-in chime (C5 E5 G5 C6)" };
}

LoopedSignal LoopedSignal::indexRamp()
{
    constexpr int period = 1 << 22;
    juce::AudioBuffer<float> buffer (2, period);

    for (int n = 0; n < period; ++n)
    {
        const auto left = (float) n / (float) (1 << 23);
        buffer.setSample (0, n, left);
        buffer.setSample (1, n, 0.5f - left);
    }

    return { std::move (buffer), "the index ramp test signal" };
}

std::optional<LoopedSignal> LoopedSignal::fromFile (const juce::File& file, double sampleRate, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "no such file: " + file.getFullPathName();
        return std::nullopt;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        error = "cannot read " + file.getFullPathName() + " (not a WAV or AIFF file, or damaged)";
        return std::nullopt;
    }

    if (reader->lengthInSamples <= 0 || reader->sampleRate <= 0.0 || reader->numChannels == 0)
    {
        error = "no audio in " + file.getFullPathName();
        return std::nullopt;
    }

    if ((double) reader->lengthInSamples > longestFileSeconds * reader->sampleRate)
    {
        error = file.getFullPathName() + " is longer than 30 minutes";
        return std::nullopt;
    }

    const auto channels = (int) juce::jmin (2u, reader->numChannels);
    juce::AudioBuffer<float> buffer (channels, (int) reader->lengthInSamples);

    if (! reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, channels > 1))
    {
        error = "cannot read the audio of " + file.getFullPathName();
        return std::nullopt;
    }

    return LoopedSignal (resample (buffer, reader->sampleRate, sampleRate), file.getFileName());
}

void LoopedSignal::fill (juce::AudioBuffer<float>& destination, int firstChannel, int numChannels, int numSamples)
{
    for (int done = 0; done < numSamples;)
    {
        const auto count = juce::jmin (numSamples - done, samples->getNumSamples() - position);

        for (int channel = 0; channel < numChannels; ++channel)
            destination.copyFrom (firstChannel + channel, done,
                *samples, juce::jmin (channel, samples->getNumChannels() - 1), position, count);

        done += count;
        position = (position + count) % samples->getNumSamples();
    }
}

juce::String LoopedSignal::describe() const { return description; }
int LoopedSignal::getNumChannels() const noexcept { return samples->getNumChannels(); }

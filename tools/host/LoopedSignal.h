#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Audio that the test host plays over and over: a WAV or AIFF file brought to the playing
    rate, or the built-in chime. */
class LoopedSignal
{
public:
    /** A soft major arpeggio (C5 E5 G5 C6, half a second each, peaks at -12 dBFS), the same on
        both channels: pleasant to hear, and its four pitches are easy to find in a spectrum. */
    static LoopedSignal chime (double sampleRate);

    /** A test signal whose every frame tells its own index: left = (n mod 2^22) / 2^23, exact
        in 32-bit float, right = 0.5 - left. A linear ramp, so interpolated frames still read as
        positions between their neighbours. */
    static LoopedSignal indexRamp();

    /** Reads a whole file and resamples it to sampleRate; on failure, error says why in one line. */
    static std::optional<LoopedSignal> fromFile (const juce::File& file, double sampleRate, juce::String& error);

    /** Writes the next numSamples into channels [firstChannel, firstChannel + numChannels) of
        destination; a mono signal feeds every channel. */
    void fill (juce::AudioBuffer<float>& destination, int firstChannel, int numChannels, int numSamples);

    juce::String describe() const;
    int getNumChannels() const noexcept;

private:
    LoopedSignal (juce::AudioBuffer<float> samples, juce::String description);

    // Shared and never changed: a copy of a signal is cheap and plays from its own position.
    std::shared_ptr<const juce::AudioBuffer<float>> samples;
    juce::String description;
    int position = 0;
};

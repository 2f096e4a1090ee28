#pragma once

#include "LoopedSignal.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>

/** Drives a plug-in from a thread of its own at the pace of a sound card: one block of the
    programme (and of the microphone, when there is one) every block period. */
class RealTimePlayer : private juce::Thread
{
public:
    RealTimePlayer (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize,
        LoopedSignal programme, std::optional<LoopedSignal> microphone);
    ~RealTimePlayer() override;

    void start();
    void stop();

    /** When the first block was due, in milliseconds of Unix time. Block n is due n block periods
        later, unless the thread once fell more than a second behind. */
    double getStartUnixMs() const noexcept;

private:
    void run() override;
    void playOneBlock();

    juce::AudioPluginInstance& plugin;
    const double sampleRate;
    const int blockSize;
    LoopedSignal programme;
    std::optional<LoopedSignal> microphone;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::chrono::steady_clock::time_point firstDue;
    double startUnixMs = 0.0;
};

#pragma once

#include "support/BuiltPlugin.h"
#include "support/TemporarySettingsHome.h"

#include <functional>

/** The built LUMO.vst3 loaded in this process through the VST3 interface, stereo programme,
    driven block by block by the test as a DAW's audio thread would drive it. */
class HostedLumo
{
public:
    using Signal = std::function<float (int channel, juce::int64 sample)>;

    explicit HostedLumo (double sampleRate = 48000.0, int samplesPerBlock = 256)
        : loaded (PluginHost::load (builtBundle(), sampleRate, samplesPerBlock)), blockSize (samplesPerBlock)
    {
        if (loaded)
        {
            plugin().setBusesLayout (PluginHost::makeLayout (juce::AudioChannelSet::stereo(),
                                                             juce::AudioChannelSet::stereo(),
                                                             juce::AudioChannelSet::disabled()));
            plugin().prepareToPlay (sampleRate, blockSize);
        }
    }

    ~HostedLumo()
    {
        if (loaded)
            plugin().releaseResources();
    }

    bool isLoaded() const { return static_cast<bool> (loaded); }
    juce::AudioPluginInstance& plugin() { return *loaded.instance; }

    /** Stops and restarts processing, as a DAW does when its audio settings change. */
    void prepare (double sampleRate)
    {
        plugin().releaseResources();
        plugin().prepareToPlay (sampleRate, blockSize);
    }

    void setParameter (const juce::String& name, float normalised)
    {
        for (auto* parameter : plugin().getParameters())
            if (parameter->getName (64) == name)
                parameter->setValueNotifyingHost (normalised);
    }

    /** One block of the programme; the host's output is left in the buffer. */
    void process (const Signal& programme)
    {
        buffer.setSize (2, blockSize, false, false, true);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i, programme (channel, samplesRun + i));

        midi.clear();
        plugin().processBlock (buffer, midi);
        samplesRun += blockSize;
    }

    /** What the instances of this process report about their servers, after letting the
        plug-ins' timers run for a moment. */
    static juce::var servers()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        return PluginHost::describeServers (builtBundle());
    }

    static int firstPort() { return (int) PluginHost::describeServers (builtBundle())[0]["port"]; }

    juce::int64 samplesRun = 0;

private:
    TemporarySettingsHome home;
    PluginHost::Loaded loaded;
    int blockSize;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

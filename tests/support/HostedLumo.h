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

    /** settingsXml, when given, is the user's settings file the plug-in finds when it loads. */
    explicit HostedLumo (double sampleRate = 48000.0, int samplesPerBlock = 256, const juce::String& settingsXml = {})
        : home (settingsXml),
          loaded (PluginHost::load (builtBundle(), sampleRate, samplesPerBlock)),
          blockSize (samplesPerBlock)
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
        if (auto* parameter = PluginHost::findParameter (plugin(), name))
            parameter->setValueNotifyingHost (normalised);
    }

    /** One block of the programme; the host's output is left in the buffer, and MIDI goes in
        and comes back out through midi. */
    void process (const Signal& programme)
    {
        processWithMidi (programme, {});
    }

    void processWithMidi (const Signal& programme, std::initializer_list<juce::MidiMessage> messages)
    {
        buffer.setSize (2, blockSize, false, false, true);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i, programme (channel, samplesRun + i));

        midi.clear();
        for (const auto& message : messages)
            midi.addEvent (message, 0);
        plugin().processBlock (buffer, midi);
        samplesRun += blockSize;
    }

    /** The MIDI the plug-in sent in the last block, as raw messages. */
    std::vector<std::vector<juce::uint8>> sentMidi() const
    {
        std::vector<std::vector<juce::uint8>> sent;
        for (const auto metadata : midi)
            sent.emplace_back (metadata.data, metadata.data + metadata.numBytes);
        return sent;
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
    /** A settings folder of its own, with the given file in it. */
    struct SettingsHome : TemporarySettingsHome
    {
        explicit SettingsHome (const juce::String& xml)
        {
            if (xml.isNotEmpty())
                writeSettings (xml);
        }
    };

    SettingsHome home;
    PluginHost::Loaded loaded;
    int blockSize;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

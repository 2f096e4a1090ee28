#pragma once

#include "RingReader.h"
#include "../dsp/MixEngine.h"
#include "../midi/MidiRemote.h"
#include "../server/ServerHost.h"
#include "../settings/UserSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

struct LumoProcessorTestAccess;

namespace lumo::processor
{
    /** Theme of every LUMO window in this process: 0 Night, 1 Graphite, 2 Light. */
    extern std::atomic<int> themeIndex;

    /** One LUMO instance: passes its track through untouched and builds a separate stereo mix
        (program, talkback microphone, dim, master, mute) for the page that OBS plays. */
    class LumoProcessor : public juce::AudioProcessor,
                          private juce::Timer
    {
    public:
        LumoProcessor();
        ~LumoProcessor() override;

        static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

        //==============================================================================
        const juce::String getName() const override;
        void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
        void releaseResources() override;
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
        using AudioProcessor::processBlock;

        bool acceptsMidi() const override;
        bool producesMidi() const override;
        double getTailLengthSeconds() const override;

        juce::AudioProcessorEditor* createEditor() override;
        bool hasEditor() const override;

        int getNumPrograms() override;
        int getCurrentProgram() override;
        void setCurrentProgram (int index) override;
        const juce::String getProgramName (int index) override;
        void changeProgramName (int index, const juce::String& newName) override;

        void getStateInformation (juce::MemoryBlock& destData) override;
        void setStateInformation (const void* data, int sizeInBytes) override;

        bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

        //==============================================================================
        /** Creates, binds and starts the local server unless one runs. */
        void startLocalServer();

        /** Changes the port setting (0 automatic, else 47100..47119; anything else means automatic)
            and restarts the server on it, unless that port is already the one in use. */
        void setObsPort (int port);

        int getObsPort() const noexcept;

        /** The page's address for OBS, empty while no server listens. */
        juce::String getObsUrl() const;

        /** Why the last start failed, empty while a server listens or none was tried. */
        juce::String getServerError() const;

        bool isObsConnected() const noexcept;

        //==============================================================================
        bool isTalkActive() const noexcept;
        double getStreamSampleRate() const noexcept;

        float takeOutputPeak (int channel) noexcept;
        float takeMicPeak() noexcept;
        bool isClipped (int channel) const noexcept;
        void resetClip() noexcept;

        //==============================================================================
        /** Arms MIDI learn for a function, or disarms it when it was the armed one. */
        void armMidiLearn (int control);
        void cancelMidiLearn() noexcept;
        int getLearnTarget() const noexcept;

        void clearMidiMapping (int control);
        int getMidiMapping (int control) const noexcept;

        void toggleMidiFeedback();
        bool isMidiFeedbackOn() const noexcept;

        //==============================================================================
        settings::UserSettings& getSettings() noexcept;

        dsp::MixEngine& getMixEngine() noexcept { return mixEngine; }

        juce::AudioProcessorValueTreeState parameters;

    private:
        friend struct ::LumoProcessorTestAccess;

        void timerCallback() override;
        dsp::MixLevels readLevels() const noexcept;
        dsp::MixInput inputOf (const juce::AudioBuffer<float>& buffer) const noexcept;

        std::atomic<float>* programParam = nullptr;
        std::atomic<float>* micParam = nullptr;
        std::atomic<float>* tbdimParam = nullptr;
        std::atomic<float>* talkbackParam = nullptr;
        std::atomic<float>* masterParam = nullptr;
        std::atomic<float>* muteParam = nullptr;

        dsp::MixEngine mixEngine;
        settings::UserSettings settings;
        midi::MidiRemote midiRemote { parameters, settings };

        // Declared after the engine, so destroyed before it: the server reads the engine's ring.
        RingReader ringReader { mixEngine };
        server::ServerHost serverHost { ringReader };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumoProcessor)
    };

} // namespace lumo::processor

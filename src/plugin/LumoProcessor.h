#pragma once

#include "RingReader.h"
#include "../dsp/MixEngine.h"
#include "../editor/EditorParts.h"
#include "../midi/MidiRemote.h"
#include "../server/ServerHost.h"
#include "../settings/UserSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

struct LumoProcessorTestAccess;

namespace lumo::plugin
{
    /** One LUMO instance: passes its track through untouched and builds a separate stereo mix
        (programme, talkback microphone, dim, master, mute) for the page that OBS plays. The one
        place that knows every part: it owns the parameters, the mix engine, the user's settings,
        the MIDI remote and the server host, wires them together, and hands each caller the part
        it uses (the window gets them through editorParts). */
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
        dsp::MixEngine& getMixEngine() noexcept { return mixEngine; }
        dsp::LoudnessMeter& getLoudnessMeter() noexcept { return loudnessMeter; }
        server::ServerHost& getServerHost() noexcept { return serverHost; }
        midi::MidiRemote& getMidiRemote() noexcept { return midiRemote; }
        settings::UserSettings& getSettings() noexcept { return settings; }

        /** What the window reads and drives, all of it owned here and alive longer than any window. */
        editor::EditorParts editorParts() noexcept;

        juce::AudioProcessorValueTreeState parameters;

    private:
        friend struct ::LumoProcessorTestAccess;

        void timerCallback() override;
        dsp::MixLevels readLevels() const noexcept;
        dsp::MixInput inputOf (const juce::AudioBuffer<float>& buffer) const noexcept;

        std::atomic<float>* programmeParam = nullptr;
        std::atomic<float>* micParam = nullptr;
        std::atomic<float>* tbdimParam = nullptr;
        std::atomic<float>* talkbackParam = nullptr;
        std::atomic<float>* masterParam = nullptr;
        std::atomic<float>* muteParam = nullptr;

        dsp::LoudnessMeter loudnessMeter;
        dsp::MixEngine mixEngine { &loudnessMeter };
        settings::UserSettings settings;
        midi::MidiRemote midiRemote { parameters, settings };

        // Declared after the engine, so destroyed before it: the server reads the engine's ring.
        RingReader ringReader { mixEngine };
        server::ServerHost serverHost { ringReader };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumoProcessor)
    };

} // namespace lumo::plugin

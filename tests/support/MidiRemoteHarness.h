#pragma once

#include "support/TemporarySettingsHome.h"
#include "plugin/LumoProcessor.h"
#include "midi/MidiRemote.h"

using namespace lumo::midi;
using lumo::plugin::LumoProcessor;

/** MidiRemote alone: the six parameters on a processor that does nothing else (no timer, no
    mix, no server), a settings file of its own, and the two sides driven by hand: blocks of
    MIDI as the audio thread hands them over, and the timer's update. Talkback counts as active
    exactly while its parameter is on, which is what the mix makes of a press before its latch. */
class MidiRemoteHarness
{
public:
    struct ParameterHost : juce::AudioProcessor
    {
        ParameterHost() : parameters (*this, nullptr, "LUMO", LumoProcessor::createParameterLayout()) {}

        const juce::String getName() const override { return "parameters"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        using AudioProcessor::processBlock;
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return true; }
        bool producesMidi() const override { return true; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}

        juce::AudioProcessorValueTreeState parameters;
    };

    /** One block carrying these messages in, what the plug-in sends back out. */
    juce::MidiBuffer block (const juce::MidiBuffer& in)
    {
        midi = in;
        remote.handleInput (midi);
        return midi;
    }

    void tick() { remote.update (host.parameters.getParameter (lumo::dsp::params::talkback.id)->getValue() > 0.5f); }

    void set (const char* id, float plainValue)
    {
        auto* parameter = host.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    float value (const char* id) { return host.parameters.getParameter (id)->getValue(); }
    void arm (int control) { remote.arm (control); }

    TemporarySettingsHome home;
    ParameterHost host;
    lumo::settings::UserSettings settings;
    MidiRemote remote { host.parameters, settings };

private:
    juce::MidiBuffer midi;
};

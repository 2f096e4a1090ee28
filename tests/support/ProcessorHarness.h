#pragma once

#include "support/BlockSignal.h"
#include "support/LumoProcessorTestAccess.h"
#include "support/TemporarySettingsHome.h"

/** A whole in-process LUMO processor, with its settings file, timer and parameters, a chosen bus
    layout and no server, fed block by block through processBlock; its mix is read back from its
    ring. For what only the processor shows: MIDI, real-time safety, the ring's gate. */
class ProcessorHarness
{
public:
    using Set = juce::AudioChannelSet;

    explicit ProcessorHarness (Set main = Set::stereo(), Set talkback = Set::disabled(),
        double sampleRate = 48000.0, int maximumBlock = 512)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (main);
        layout.inputBuses.add (talkback);
        layout.outputBuses.add (main);
        processor.setBusesLayout (layout);
        prepare (sampleRate, maximumBlock);
    }

    /** Prepares the processor again, as a host does. Preparing starts a server, which would drain
        the ring behind the test's back: it is stopped again, the ring left open to writes. */
    void prepare (double sampleRate, int maximumBlock)
    {
        processor.prepareToPlay (sampleRate, maximumBlock);
        LumoProcessorTestAccess::stopServerKeepRingOpen (processor);
    }

    void set (const char* id, float plainValue)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    int mainChannels() const { return processor.getMainBusNumInputChannels(); }
    int talkbackChannels() const { return processor.getChannelCountOfBus (true, 1); }

    /** Runs one block of the programme and microphone signals (see BlockSignal::fill). */
    template<typename Programme, typename Mic>
    void process (int numSamples, Programme programme, Mic mic)
    {
        const auto channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        buffer.setSize (channels, numSamples, false, false, true);
        BlockSignal::fill (buffer, mainChannels(), talkbackChannels(), samplesRun, programme, mic);
        processor.processBlock (buffer, midi);
        samplesRun += numSamples;
    }

    void processSilence (int numSamples) { process (numSamples, BlockSignal::silence, BlockSignal::silence); }

    /** Everything the ring holds, interleaved left and right. */
    std::vector<float> drainRing() { return BlockSignal::drain (processor.getMixEngine()); }

    /** One short block carrying these MIDI messages in; what the plug-in sends back out. */
    juce::MidiBuffer block (const juce::MidiBuffer& in)
    {
        midi = in;
        processSilence (64);
        return midi;
    }

    /** The processor's timer. */
    void tick() { LumoProcessorTestAccess::refreshStatus (processor); }

    void arm (int control) { processor.getMidiRemote().arm (control); }
    float value (const char* id) { return processor.parameters.getParameter (id)->getValue(); }

    TemporarySettingsHome home;
    LumoProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::int64 samplesRun = 0;
};

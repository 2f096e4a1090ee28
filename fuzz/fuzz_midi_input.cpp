// Any MIDI a controller or a host may send, through processBlock, with learns armed and the
// timer applying what the audio thread queued.
#include "FuzzTarget.h"
#include "support/LumoProcessorTestAccess.h"
#include "support/TemporarySettingsHome.h"

#include <juce_events/juce_events.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // Kept for the whole run and never destroyed: libFuzzer ends the process with exit().
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static auto* home = new TemporarySettingsHome();
    static auto* processor = []
    { auto* p = new LumoProcessor(); p->prepareToPlay (48000.0, 64); return p; }();
    static juce::AudioBuffer<float> buffer (2, 64);
    (void) juce;
    (void) home;

    // The messages a VST3 host delivers: whole channel messages, each as long as its status
    // byte says, with any data bytes at all. A status byte below 0x80 arms a learn instead.
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    for (size_t offset = 0; offset < size;)
    {
        const auto status = data[offset++];
        if (status < 0x80)
        {
            processor->getMidiRemote().arm (status % lumo::midi::midicontrol::count);
            continue;
        }

        std::uint8_t message[3] { status, 0, 0 };
        const auto length = status >= 0xf0 ? 1 : juce::MidiMessage::getMessageLengthFromFirstByte (status);
        for (int i = 1; i < length && offset < size; ++i)
            message[i] = data[offset++];
        midi.addEvent (message, length, (int) (offset % 64));
    }

    buffer.clear();
    processor->processBlock (buffer, midi);
    LumoProcessorTestAccess::refreshStatus (*processor);
    return 0;
}

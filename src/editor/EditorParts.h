#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace lumo::dsp
{
    class LoudnessMeter;
    class MixReadout;
}

namespace lumo::midi
{
    class MidiRemote;
}

namespace lumo::server
{
    class ServerHost;
}

namespace lumo::settings
{
    class UserSettings;
}

namespace lumo::editor
{
    /** What the window reads and drives, handed over by the plug-in that owns it all; every part
        outlives the window. Each component of the window takes from it only what it uses. */
    struct EditorParts
    {
        juce::AudioProcessorValueTreeState& parameters;
        dsp::MixReadout& mix;
        dsp::LoudnessMeter& loudness;
        server::ServerHost& server;
        midi::MidiRemote& midi;
        settings::UserSettings& settings;
    };

} // namespace lumo::editor

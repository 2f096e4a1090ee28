#pragma once

namespace lumo::midi
{
    /** What the audio thread hands the processor's timer: a learnt mapping or a control move. */
    struct MidiEvent
    {
        int control = -1; // midicontrol index; -1 when a learn lost a race with a disarm
        float value = 0.0f; // 0..1 for a move; 0 for a learn
        int mapping = -1; // the learnt MidiMapping; -1 for a move
    };

} // namespace lumo::midi

#pragma once

#include <juce_core/juce_core.h>

namespace lumo::editor::texts
{
    /** What the settings view shows for a MIDI mapping: "CC 7, channel 1", "Note 60, canal 10",
        "not assigned", in the user's language. */
    juce::String describeMidiMapping (int mapping);

    /** The same text in an explicitly chosen language. */
    juce::String describeMidiMapping (int mapping, bool french);

} // namespace lumo::editor::texts

#pragma once

#include <juce_core/juce_core.h>

namespace lumo::settings
{
    /** The keys of the user's settings file, each written once: projects and other versions of
        LUMO read the same file, so a key never changes its name. */
    namespace keys
    {
        inline constexpr const char* theme = "theme";
        inline constexpr const char* obsCollapsed = "obsCollapsed";
        inline constexpr const char* midiFeedback = "midiFeedback";
        inline constexpr const char* interfaceSize = "interfaceSize";
        inline constexpr const char* drawing = "drawing";

        /** The MIDI mapping of one function: "midi." and the function's parameter ID (or, for the
            loudness reset, "loudnessReset"). */
        inline juce::String midiMapping (const juce::String& parameterId) { return "midi." + parameterId; }
    }

} // namespace lumo::settings

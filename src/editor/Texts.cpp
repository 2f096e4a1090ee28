#include "Texts.h"
#include "../common/Language.h"
#include "../midi/MidiMapping.h"

namespace lumo::editor::texts
{
    juce::String describeMidiMapping (int mapping)
    {
        return describeMidiMapping (mapping, common::isFrench());
    }

    juce::String describeMidiMapping (int mapping, bool french)
    {
        if (mapping < 0)
            return french ? juce::String::fromUTF8 ("non assigné") : juce::String ("not assigned");

        return juce::String (midi::midimapping::kindOf (mapping) == midi::midimapping::controlChange ? "CC " : "Note ")
            + juce::String (midi::midimapping::numberOf (mapping))
            + (french ? ", canal " : ", channel ")
            + juce::String (midi::midimapping::channelOf (mapping));
    }

} // namespace lumo::editor::texts

#include "MidiMapping.h"
#include "../common/Language.h"

namespace lumo::processor
{
    juce::String describeMidiMapping (int mapping)
    {
        return describeMidiMapping (mapping, common::isFrench());
    }

    juce::String describeMidiMapping (int mapping, bool french)
    {
        if (mapping < 0)
            return french ? juce::String::fromUTF8 ("non assigné") : juce::String ("not assigned");

        return juce::String (midimapping::kindOf (mapping) == midimapping::controlChange ? "CC " : "Note ")
            + juce::String (midimapping::numberOf (mapping))
            + (french ? ", canal " : ", channel ")
            + juce::String (midimapping::channelOf (mapping));
    }

} // namespace lumo::processor

#include "MidiMapping.h"
#include "../common/Language.h"

juce::String describeMidiMapping (int mapping)
{
    return describeMidiMapping (mapping, isFrench());
}

juce::String describeMidiMapping (int mapping, bool french)
{
    if (mapping < 0)
        return french ? juce::String::fromUTF8 ("non assigné") : juce::String ("not assigned");

    return juce::String (MidiMapping::kindOf (mapping) == MidiMapping::controlChange ? "CC " : "Note ")
         + juce::String (MidiMapping::numberOf (mapping))
         + (french ? ", canal " : ", channel ")
         + juce::String (MidiMapping::channelOf (mapping));
}

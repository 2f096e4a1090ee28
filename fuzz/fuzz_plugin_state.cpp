// Bytes a host hands to setStateInformation: a damaged project, another plug-in's state, or
// anything at all.
#include "FuzzTarget.h"
#include "RepeatingMutator.h"
#include "plugin/LumoProcessor.h"
#include "support/TemporarySettingsHome.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace lumo::plugin;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // Kept for the whole run and never destroyed: libFuzzer ends the process with exit().
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static auto* home = new TemporarySettingsHome();
    static auto* processor = new LumoProcessor();
    (void) juce;
    (void) home;

    processor->setStateInformation (data, (int) size);

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    return 0;
}

// Deep nests and long runs in the text, which the reader reaches only through a header whose
// length covers it: most mutations change the text alone and write the length again.
extern "C" size_t LLVMFuzzerCustomMutator (std::uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    static const lumo::fuzz::Grammar grammar {
        { "<!--", "-->", "<a>", "</a>", "<PARAM id=\"program\" value=\"0.0\"/>", " talkback=\"1\"", "0", "&amp;" },
        { { "<a>", "</a>" }, { "<LUMO>", "</LUMO>" }, { "<PARAM id=\"mic\" value=\"0.0\">", "</PARAM>" }, { "<!--", "-->" } },
        '>'
    };
    constexpr size_t header = 8;

    if (size <= header || maxSize <= header + 1 || std::memcmp (data, "VC2!", 4) != 0 || seed % 16 == 0)
        return lumo::fuzz::mutateWithRuns (data, size, maxSize, seed, grammar);

    // As copyXmlToBinary writes it: the length counts the text, and a zero byte follows.
    auto textSize = std::min (data[size - 1] == 0 ? size - header - 1 : size - header, maxSize - header - 1);
    textSize = lumo::fuzz::mutateWithRuns (data + header, textSize, maxSize - header - 1, seed, grammar);
    data[header + textSize] = 0;

    for (size_t i = 0; i < 4; ++i)
        data[4 + i] = (std::uint8_t) (textSize >> (8 * i));

    return header + textSize + 1;
}

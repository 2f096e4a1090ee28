// The window's texts, word for word in both languages.
#include "editor/Texts.h"
#include "midi/MidiMapping.h"

#include <gtest/gtest.h>

namespace
{
    namespace midimapping = lumo::midi::midimapping;
    namespace texts = lumo::editor::texts;

    TEST (Texts, AMidiMappingReadsAsItsKindNumberAndChannel)
    {
        struct Case
        {
            int mapping;
            bool french;
            const char* shown;
        };
        const Case cases[] {
            { midimapping::make (midimapping::note, 3, 36), false, "Note 36, channel 3" },
            { midimapping::make (midimapping::note, 3, 36), true, "Note 36, canal 3" },
            { midimapping::make (midimapping::controlChange, 1, 7), false, "CC 7, channel 1" },
            { -1, true, "non assign\xc3\xa9" },
            { -1, false, "not assigned" },
        };

        for (const auto& c : cases)
            EXPECT_EQ (texts::describeMidiMapping (c.mapping, c.french), juce::String::fromUTF8 (c.shown)) << c.shown;
    }
}

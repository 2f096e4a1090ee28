// The window's texts, word for word in both languages.
#include "editor/shared/Texts.h"
#include "midi/MidiMapping.h"

#include <gtest/gtest.h>

namespace
{
    namespace midimapping = lumo::midi::midimapping;
    namespace texts = lumo::editor::shared::texts;
    using lumo::server::ServerProblem;
    using Kind = ServerProblem::Kind;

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
            { -1, true, "non assigné" },
            { -1, false, "not assigned" },
        };

        for (const auto& c : cases)
            EXPECT_EQ (texts::describeMidiMapping (c.mapping, c.french), juce::String::fromUTF8 (c.shown)) << c.shown;
    }

    struct Worded
    {
        ServerProblem problem;
        bool french;
        const char* whole;
        const char* inShort;
    };

    TEST (Texts, EachServerProblemIsWordedWholeForThePanelAndInAFewWordsForThePortRow)
    {
        // clang-format off
        const Worded cases[] {
            { { Kind::portBusy, 47105 }, false, "Port 47105 is already in use (another application, or another LUMO instance). Please choose another one in the settings.", "Port already in use: choose another one." },
            { { Kind::portBusy, 47105 }, true, "Le port 47105 est déjà utilisé (une autre application, ou une autre instance de LUMO). Choisissez-en un autre dans les réglages.", "Port déjà utilisé : choisissez-en un autre." },
            { { Kind::portReserved, 47105 }, false, "Port 47105 is reserved by the system (Hyper-V, WSL or another service). Please choose another one in the settings.", "Port reserved by the system: change it." },
            { { Kind::portReserved, 47105 }, true, "Le port 47105 est réservé par le système (Hyper-V, WSL ou un autre service). Choisissez-en un autre dans les réglages.", "Port réservé au système : changez-le." },
            { { Kind::noFreeAutomaticPort, 0 }, false, "No free port between 47100 and 47109: please choose another one in the settings.", "47100 to 47109 all taken: choose a port." },
            { { Kind::noFreeAutomaticPort, 0 }, true, "Aucun port libre entre 47100 et 47109 : choisissez-en un autre dans les réglages.", "47100 à 47109 occupés : choisissez un port." },
            { {}, false, "", "" },
            { {}, true, "", "" },
        };
        // clang-format on

        for (const auto& c : cases)
        {
            EXPECT_EQ (texts::serverProblem (c.problem, c.french), juce::String::fromUTF8 (c.whole));
            EXPECT_EQ (texts::serverProblemShort (c.problem, c.french), juce::String::fromUTF8 (c.inShort));
        }
    }

    TEST (Texts, TheSourcesAreReadAsUtf8)
    {
        // Written here as bytes, there as characters: the compiler must have read those as UTF-8.
        EXPECT_EQ (texts::settingsTooltip.in (true), juce::String::fromUTF8 ("R\xc3\xa9glages"));
        EXPECT_EQ (texts::copyAddress.in (true), juce::String::fromUTF8 ("Copier l\xe2\x80\x99"
                                                                         "adresse"));
        EXPECT_EQ (texts::moveAControl.in (false), juce::String::fromUTF8 ("Move a control\xe2\x80\xa6"));
        EXPECT_EQ (texts::howToSteps[2].in (true), juce::String::fromUTF8 ("Cochez \xc2\xab Contr\xc3\xb4ler l\xe2\x80\x99"
                                                                           "audio via OBS \xc2\xbb, puis validez."));
        EXPECT_EQ (texts::aboutTooltip.in (true).length(), 16) << "characters, not bytes";
    }
}

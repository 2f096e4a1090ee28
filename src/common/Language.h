#pragma once

#include <juce_core/juce_core.h>

namespace lumo::common
{
    /** What the language decision is taken from: the LUMO_LANG override, the language of the
        user's locale and the user's first preferred display language. */
    struct LanguageSignals
    {
        juce::String forcedLanguage; // LUMO_LANG, empty when unset
        juce::String userLanguage; // ISO 639 name, "en" when the system cannot tell
        juce::String displayLanguage; // first preferred interface language, "en" when none
    };

    /** The decision itself, free of the process: true means the user reads French. */
    bool decideFrench (const LanguageSignals& signals);

    /** The signals of this process: the environment and the system's languages. */
    LanguageSignals readLanguageSignals();

    /** The process-wide decision, taken once on first use and then fixed for the process. */
    bool isFrench();

    /** The French literal when the user reads French, else the English one; null gives "". */
    juce::String chooseText (const char* french, const char* english);

    /** Decibel text of a level: "-∞" at or below the floor, else a signed value with one decimal. */
    juce::String formatDb (float value, float floor);

    /** The same text in an explicitly chosen language. */
    juce::String formatDb (float value, float floor, bool french);

} // namespace lumo::common

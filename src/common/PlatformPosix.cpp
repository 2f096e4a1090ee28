#include "Platform.h"

namespace lumo::common
{
    namespace
    {
        juce::String environment (const char* name)
        {
            return juce::SystemStats::getEnvironmentVariable (name, {});
        }

        /** "fr_CA.UTF-8@euro" -> "fr"; "C" and "POSIX" name no language. */
        juce::String languageOfLocaleName (const juce::String& locale)
        {
            auto language = locale.upToFirstOccurrenceOf ("_", false, false)
                                .upToFirstOccurrenceOf (".", false, false)
                                .upToFirstOccurrenceOf ("@", false, false)
                                .trim()
                                .toLowerCase();

            if (language == "c" || language == "posix")
                return {};

            return language;
        }
    }

    namespace platform
    {
        juce::File userSettingsFolder()
        {
            const auto xdg = environment ("XDG_CONFIG_HOME");

            if (juce::File::isAbsolutePath (xdg))
                return juce::File (xdg);

            return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
        }

        juce::String userLanguage()
        {
            // The locale that decides message language, in POSIX precedence.
            for (auto* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
            {
                const auto value = environment (name);

                if (value.isNotEmpty())
                {
                    const auto language = languageOfLocaleName (value);
                    return language.isNotEmpty() ? language : "en";
                }
            }

            return "en";
        }

        juce::String displayLanguage()
        {
            // GNU's LANGUAGE is the user's ordered list of preferred interface languages.
            const auto first = languageOfLocaleName (environment ("LANGUAGE").upToFirstOccurrenceOf (":", false, false));
            return first.isNotEmpty() ? first : "en";
        }
    }

} // namespace lumo::common

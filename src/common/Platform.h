#pragma once

#include <juce_core/juce_core.h>

namespace lumo::common
{
    /** What LUMO asks of the operating system beyond JUCE, behind one small interface:
        PlatformWindows.cpp speaks to Windows, PlatformPosix.cpp to Linux and other POSIX systems. */
    namespace platform
    {
        /** The per-user folder that holds application settings: the roaming application-data
            folder on Windows, $XDG_CONFIG_HOME (default ~/.config) elsewhere. */
        juce::File userSettingsFolder();

        /** ISO 639 language of the user's locale, lower case; "en" when the system cannot tell. */
        juce::String userLanguage();

        /** First of the user's preferred interface languages, lower case; "en" when there is none. */
        juce::String displayLanguage();
    }

} // namespace lumo::common

#include "Platform.h"

namespace lumo::common::platform
{
    juce::File userSettingsFolder()
    {
        // CSIDL_APPDATA: the roaming application-data folder.
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    }

    juce::String userLanguage()
    {
        const auto language = juce::SystemStats::getUserLanguage().toLowerCase();
        return language.isNotEmpty() ? language : "en";
    }

    juce::String displayLanguage()
    {
        const auto language = juce::SystemStats::getDisplayLanguage().toLowerCase();
        return language.isNotEmpty() ? language : "en";
    }
} // namespace lumo::common::platform

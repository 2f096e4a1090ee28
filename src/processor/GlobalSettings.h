#pragma once

#include "SharedSettingsFile.h"

#include <atomic>
#include <memory>

namespace lumo::processor
{
    /** Theme of every LUMO window in this process: 0 Night, 1 Graphite, 2 Light. */
    extern std::atomic<int> themeIndex;

    /** "theme" from the settings, default Graphite, clamped to the three themes. */
    int readThemeIndex (const juce::PropertiesFile& settings);

    /** "obsCollapsed": only "1" means the OBS panel is collapsed; anything else, or nothing, expanded. */
    bool readObsCollapsed (const juce::PropertiesFile& settings);

    /** "interfaceSize": the editor's zoom in percent, 100, 85 or 70; anything else, or nothing, 100. */
    int readInterfaceSize (const juce::PropertiesFile& settings);

    /** The user's settings file shared by every instance: Quillon/LUMO.settings in the
        per-user settings folder. */
    juce::File globalSettingsFile();

    /** Opens the settings file (reading it if it exists, setting it aside if it is damaged) with
        LUMO's storage options. Nothing is saved behind the caller's back: changes reach the disk
        through saveChangedKeys and writeValue. */
    std::unique_ptr<SharedSettingsFile> openGlobalSettings();

} // namespace lumo::processor

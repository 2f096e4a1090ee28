#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>

/** Theme of every LUMO window in this process: 0 Night, 1 Graphite, 2 Light. */
extern std::atomic<int> themeIndex;

/** "theme" from the settings, default Graphite, clamped to the three themes. */
int readThemeIndex (const juce::PropertiesFile& settings);

/** The user's settings file shared by every instance: Quillon/LUMO.settings in the
    per-user settings folder. */
juce::File globalSettingsFile();

/** Opens the settings file (reading it if it exists) with LUMO's storage options. */
std::unique_ptr<juce::PropertiesFile> openGlobalSettings();

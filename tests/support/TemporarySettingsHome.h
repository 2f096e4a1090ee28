#pragma once

#include "settings/SettingsWriter.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

/** Points the per-user settings folder at a fresh temporary directory for the life of the
    object, so no test reads or writes the real user's settings. */
class TemporarySettingsHome
{
public:
    TemporarySettingsHome()
        : folder (juce::File::createTempFile ("lumo-settings"))
    {
        folder.createDirectory();
        previous = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
        setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporarySettingsHome()
    {
        setenv ("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::File settingsFile() const { return folder.getChildFile ("Quillon").getChildFile ("LUMO.settings"); }

    /** The file's text once the settings writer has saved all it was asked to. */
    juce::String savedSettings() const
    {
        lumo::settings::SettingsWriter::waitUntilIdle();
        return settingsFile().loadFileAsString();
    }

    void writeSettings (const juce::String& xml) const
    {
        settingsFile().getParentDirectory().createDirectory();
        settingsFile().replaceWithText (xml);
    }

private:
    juce::File folder;
    juce::String previous;
};

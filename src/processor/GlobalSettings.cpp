#include "GlobalSettings.h"
#include "../common/Platform.h"

std::atomic<int> themeIndex { 1 };

int readThemeIndex (const juce::PropertiesFile& settings)
{
    return juce::jlimit (0, 2, settings.getIntValue ("theme", 1));
}

juce::File globalSettingsFile()
{
    return platform::userSettingsFolder().getChildFile ("Quillon").getChildFile ("LUMO.settings");
}

std::unique_ptr<juce::PropertiesFile> openGlobalSettings()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "LUMO";
    options.filenameSuffix = ".settings";
    options.folderName = "Quillon";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.ignoreCaseOfKeyNames = false;
    options.millisecondsBeforeSaving = 3000;

    return std::make_unique<juce::PropertiesFile> (globalSettingsFile(), options);
}

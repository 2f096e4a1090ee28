#include "GlobalSettings.h"
#include "../common/Platform.h"

namespace lumo::processor
{
    std::atomic<int> themeIndex { 1 };

    int readThemeIndex (const juce::PropertiesFile& settings)
    {
        return juce::jlimit (0, 2, settings.getIntValue ("theme", 1));
    }

    bool readObsCollapsed (const juce::PropertiesFile& settings)
    {
        return settings.getValue ("obsCollapsed", "0") == "1";
    }

    int readInterfaceSize (const juce::PropertiesFile& settings)
    {
        const auto stored = settings.getValue ("interfaceSize", "100");
        return stored == "85" ? 85 : stored == "70" ? 70 : 100;
    }

    juce::File globalSettingsFile()
    {
        return common::platform::userSettingsFolder().getChildFile ("Quillon").getChildFile ("LUMO.settings");
    }

    std::unique_ptr<SharedSettingsFile> openGlobalSettings()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "LUMO";
        options.filenameSuffix = ".settings";
        options.folderName = "Quillon";
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.ignoreCaseOfKeyNames = false;
        options.millisecondsBeforeSaving = -1; // a timed save would write every key this instance holds

        return std::make_unique<SharedSettingsFile> (globalSettingsFile(), options);
    }

} // namespace lumo::processor

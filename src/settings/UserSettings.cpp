#include "UserSettings.h"
#include "SettingsKeys.h"
#include "SettingsWriter.h"
#include "../common/Platform.h"

namespace lumo::settings
{
    namespace
    {
        juce::PropertiesFile::Options storageOptions()
        {
            juce::PropertiesFile::Options options;
            options.applicationName = "LUMO";
            options.filenameSuffix = ".settings";
            options.folderName = "Quillon";
            options.storageFormat = juce::PropertiesFile::storeAsXML;
            options.ignoreCaseOfKeyNames = false;
            options.millisecondsBeforeSaving = -1; // a timed save would write every key this instance holds
            return options;
        }

        juce::String onOff (bool on) { return on ? "1" : "0"; }
    }

    UserSettings::UserSettings()
        : file (fileOnDisk(), storageOptions())
    {
    }

    juce::File UserSettings::fileOnDisk()
    {
        return common::platform::userSettingsFolder().getChildFile ("Quillon").getChildFile ("LUMO.settings");
    }

    int UserSettings::getTheme() const { return juce::jlimit (0, 2, file.getIntValue (keys::theme, 1)); }
    void UserSettings::setTheme (int theme) { file.writeValueInBackground (keys::theme, juce::String (theme)); }

    bool UserSettings::isObsCollapsed() const { return file.getValue (keys::obsCollapsed, "0") == "1"; }
    void UserSettings::setObsCollapsed (bool collapsed) { file.writeValueInBackground (keys::obsCollapsed, onOff (collapsed)); }

    bool UserSettings::isMidiFeedbackOn() const { return file.getBoolValue (keys::midiFeedback, true); }
    void UserSettings::setMidiFeedbackOn (bool on) { file.writeValueInBackground (keys::midiFeedback, onOff (on)); }

    int UserSettings::getMidiMapping (const juce::String& parameterId) const
    {
        return file.getIntValue (keys::midiMapping (parameterId), -1);
    }

    void UserSettings::setMidiMapping (const juce::String& parameterId, int mapping)
    {
        file.writeValueInBackground (keys::midiMapping (parameterId), juce::String (mapping));
    }

    int UserSettings::getInterfaceSize() const
    {
        const auto stored = file.getValue (keys::interfaceSize, "100");

        for (const auto percent : { 85, 70 })
            if (stored == juce::String (percent))
                return percent;

        return 100;
    }

    void UserSettings::setInterfaceSize (int percent) { file.writeValueInBackground (keys::interfaceSize, juce::String (percent)); }

    bool UserSettings::isSoftwareDrawingForced() const { return file.getValue (keys::drawing, "automatic") == "software"; }
    void UserSettings::setSoftwareDrawingForced (bool forced)
    {
        file.writeValueInBackground (keys::drawing, forced ? "software" : "automatic");
    }

    SaveProblem UserSettings::getSaveProblem() const { return SettingsWriter::problemWith (file.getSettingsFile()); }

} // namespace lumo::settings

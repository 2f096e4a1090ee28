// Writes settings as a LUMO instance does, so that the Wine smoke test can watch the Windows code
// replace the settings file: the lock, the read, the temporary file and the final rename.
#include "settings/UserSettings.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::cerr << "usage: lumo-settings-writer KEY=VALUE...\n"
                     "  opens the user's LUMO settings as an instance does, writes each value with a save\n"
                     "  of its own, and prints what was read at opening, whether each save succeeded and\n"
                     "  how long the saves took\n"
                     "       lumo-settings-writer --hold-lock MS\n"
                     "  takes the settings lock as an instance saving does, prints \"holding\", and frees\n"
                     "  it MS milliseconds later\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;

    if (juce::String (argv[1]) == "--hold-lock" && argc == 3)
    {
        const auto held = lumo::settings::withSettingsFileLocked (lumo::settings::UserSettings::fileOnDisk(), [&]
            {
                std::cout << "holding" << std::endl;
                juce::Thread::sleep (juce::String (argv[2]).getIntValue());
                return true;
            });
        return held ? 0 : 1;
    }
    lumo::settings::UserSettings userSettings;
    auto& settings = userSettings.getFile();

    auto* loaded = new juce::DynamicObject();
    const auto& values = settings.getAllProperties();
    for (const auto& key : values.getAllKeys())
        loaded->setProperty (key, values[key]);

    juce::Array<juce::var> saves;
    const auto savesStarted = juce::Time::getMillisecondCounterHiRes();
    for (int i = 1; i < argc; ++i)
    {
        const juce::String pair (argv[i]);
        saves.add (settings.writeValue (pair.upToFirstOccurrenceOf ("=", false, false), pair.fromFirstOccurrenceOf ("=", false, false)));
    }

    auto* report = new juce::DynamicObject();
    report->setProperty ("loaded", juce::var (loaded));
    report->setProperty ("saves", saves);
    report->setProperty ("savesMs", juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - savesStarted));
    std::cout << juce::JSON::toString (juce::var (report), true) << std::endl;
    return 0;
}

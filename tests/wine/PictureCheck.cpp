// Runs the picture checks of the Linux window's tests on shots of the Windows window, on the
// Windows side: the Wine test hands it the shots lumo-host.exe saved.
#include "support/WindowPictureChecks.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::cerr << "usage: lumo-picture-check PAGE:THEME:ZOOM:FILE.png...\n"
                     "  PAGE main, settings, settings-with-drawing (the drawing choice shown) or loudness;\n"
                     "  prints a JSON object: each file's faults, an empty list when it is right\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    auto* report = new juce::DynamicObject();
    for (int i = 1; i < argc; ++i)
    {
        const auto parts = juce::StringArray::fromTokens (juce::String::fromUTF8 (argv[i]), ":", {});
        const auto file = juce::String::fromUTF8 (argv[i]).fromFirstOccurrenceOf (parts[0] + ":" + parts[1] + ":" + parts[2] + ":", false, false);
        const auto image = juce::ImageFileFormat::loadFrom (juce::File::getCurrentWorkingDirectory().getChildFile (file));
        const auto theme = parts[1].getIntValue();
        const auto zoom = parts[2].getFloatValue();
        const auto problems = parts[0] == "main"   ? windowpictures::checkMainView (image, theme, zoom)
                            : parts[0] == "loudness" ? windowpictures::checkLoudnessPage (image, theme, zoom)
                                                     : windowpictures::checkSettingsPage (image, theme, zoom, parts[0] == "settings-with-drawing");
        juce::Array<juce::var> list;
        for (const auto& problem : problems)
            list.add (problem);
        report->setProperty (file, list);
    }
    std::cout << juce::JSON::toString (juce::var (report), true) << std::endl;
    return 0;
}

#include "EditorCommand.h"
#include "PluginHost.h"
#include "WindowCapture.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>

namespace
{
    std::atomic<bool> closeRequested { false };

    extern "C" void requestClose (int) { closeRequested = true; }

    juce::String optionValue (const juce::StringArray& arguments, const juce::String& name)
    {
        const auto index = arguments.indexOf (name);
        return index >= 0 && index + 1 < arguments.size() ? arguments[index + 1] : juce::String();
    }

    int fail (const juce::String& message)
    {
        std::cerr << "lumo-host editor: " << message << std::endl;
        return 1;
    }

    void setEnvironment (const char* name, const juce::String& value)
    {
#if JUCE_WINDOWS
        _putenv_s (name, value.toRawUTF8());
#else
        setenv (name, value.toRawUTF8(), 1);
#endif
    }

    /** Points the plug-in at a settings folder of its own that holds the chosen theme, so that
        the user's own settings are neither read nor changed. */
    bool useSettingsWithTheme (const juce::File& folder, int theme)
    {
#if JUCE_LINUX
        const auto settings = folder.getChildFile ("Quillon").getChildFile ("LUMO.settings");
        if (! settings.getParentDirectory().createDirectory()
            || ! settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"theme\" val=\""
                                          + juce::String (theme) + "\"/>\n</PROPERTIES>\n"))
            return false;
        setEnvironment ("XDG_CONFIG_HOME", folder.getFullPathName());
        return true;
#else
        juce::ignoreUnused (folder, theme);
        return false;
#endif
    }

    void pumpMessages (int milliseconds)
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (! closeRequested && juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    bool saveAsPng (const juce::Image& image, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }
}

int runEditorCommand (const juce::File& bundle, const juce::StringArray& arguments)
{
    const auto language = optionValue (arguments, "--lang");
    if (language.isNotEmpty())
        setEnvironment ("LUMO_LANG", language);

    const auto themeText = optionValue (arguments, "--theme");
    std::unique_ptr<juce::TemporaryFile> settingsFolder;
    if (themeText.isNotEmpty())
    {
        settingsFolder = std::make_unique<juce::TemporaryFile>();
        if (! useSettingsWithTheme (settingsFolder->getFile(), themeText.getIntValue()))
            return fail ("--theme needs a settings folder of its own, which only the Linux host makes");
    }

    WindowCapture::prepareBareDisplay();

    auto loaded = PluginHost::load (bundle);
    if (! loaded)
        return fail (loaded.error);

    std::unique_ptr<juce::AudioProcessorEditor> editor (loaded.instance->createEditorIfNeeded());
    if (editor == nullptr)
        return fail ("the plug-in made no editor");

    juce::Component window;
    window.setOpaque (true);
    window.setSize (editor->getWidth(), editor->getHeight());
    window.addAndMakeVisible (*editor);
    window.setTopLeftPosition (0, 0);
    window.addToDesktop (0);
    window.setVisible (true);
    std::cout << "Editor open: " << editor->getWidth() << " x " << editor->getHeight() << std::endl;

    const auto screenshot = optionValue (arguments, "--screenshot");
    if (screenshot.isNotEmpty())
    {
        // Long enough for the plug-in's window to be mapped and to paint at least once.
        pumpMessages (1500);
        window.setSize (editor->getWidth(), editor->getHeight());
        pumpMessages (500);
        const auto image = WindowCapture::capture (window);
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (screenshot);
        editor.reset();
        if (! image.isValid() || ! saveAsPng (image, file))
            return fail ("could not capture the window to " + file.getFullPathName());
        std::cout << "Saved " << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")" << std::endl;
        return 0;
    }

    std::signal (SIGINT, requestClose);
    std::signal (SIGTERM, requestClose);
    const auto seconds = optionValue (arguments, "--seconds").getDoubleValue();
    const auto opened = juce::Time::getMillisecondCounterHiRes();
    while (! closeRequested && (seconds <= 0.0 || juce::Time::getMillisecondCounterHiRes() - opened < seconds * 1000.0))
    {
        pumpMessages (100);
        if (window.getWidth() != editor->getWidth() || window.getHeight() != editor->getHeight())
            window.setSize (editor->getWidth(), editor->getHeight());
    }
    editor.reset();
    return 0;
}

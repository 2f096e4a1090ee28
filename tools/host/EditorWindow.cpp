#include "EditorWindow.h"
#include "WindowCapture.h"
#include "settings/SettingsKeys.h"

#include <cstdlib>
#include <iostream>

namespace
{
    // Where the OBS panel's how-to link sits in the 520-pixel window: the panel at (24, 540),
    // the link at (16, 142) in it. A zoomed window has it zoomed too.
    const juce::Point<float> howToLink { 24 + 16 + 20, 540 + 142 + 10 };
    constexpr float editorLayoutWidth = 520.0f;

    void setEnvironment (const char* name, const juce::String& value)
    {
#if JUCE_WINDOWS
        _putenv_s (name, value.toRawUTF8());
#else
        setenv (name, value.toRawUTF8(), 1);
#endif
    }

    juce::String optionValue (const juce::StringArray& arguments, const juce::String& name)
    {
        const auto index = arguments.indexOf (name);
        return index >= 0 && index + 1 < arguments.size() ? arguments[index + 1] : juce::String();
    }

    /** A new folder of this process's own (hosts run side by side in the tests), removed when
        the process ends. */
    juce::File makeOwnSettingsFolder()
    {
        struct RemovedAtExit
        {
            juce::File folder;
            ~RemovedAtExit() { folder.deleteRecursively(); }
        };
        static RemovedAtExit made;

#if JUCE_WINDOWS
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lumo-host-settings-" + juce::Uuid().toString());
        if (! folder.createDirectory())
            return {};
        made.folder = folder;
#else
        auto pattern = (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName() + "/lumo-host-settings-XXXXXX").toStdString();
        if (mkdtemp (pattern.data()) == nullptr)
            return {};

        made.folder = juce::File (pattern);
#endif
        return made.folder;
    }

    /** Where the plug-in looks for the user's settings folder: there it finds the folder above. */
#if JUCE_WINDOWS
    constexpr const char* settingsFolderVariable = "APPDATA";
#else
    constexpr const char* settingsFolderVariable = "XDG_CONFIG_HOME";
#endif

    bool saveAsPng (const juce::Image& image, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }
}

juce::String EditorWindow::prepareFor (const juce::StringArray& arguments)
{
    // Before any JUCE in this process, host or plug-in, looks the atoms up.
    WindowCapture::prepareBareDisplay();

    const auto language = optionValue (arguments, "--lang");
    if (language.isNotEmpty())
        setEnvironment ("LUMO_LANG", language);

    const auto theme = optionValue (arguments, "--theme");
    const auto collapsed = arguments.contains ("--collapsed");
    juce::StringPairArray values;
    for (int i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "--setting" && arguments[i + 1].contains ("="))
            values.set (arguments[i + 1].upToFirstOccurrenceOf ("=", false, false), arguments[i + 1].fromFirstOccurrenceOf ("=", false, false));

    if (theme.isEmpty() && ! collapsed && values.size() == 0)
        return {};

    const auto folder = makeOwnSettingsFolder();
    if (folder == juce::File())
        return "could not make a settings folder in " + juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName();

    const auto settings = folder.getChildFile ("Quillon").getChildFile ("LUMO.settings");

    values.set (lumo::settings::keys::theme, juce::String (theme.isEmpty() ? 1 : theme.getIntValue()));
    values.set (lumo::settings::keys::obsCollapsed, collapsed ? "1" : "0");
    juce::XmlElement properties ("PROPERTIES");
    for (const auto& key : values.getAllKeys())
    {
        auto* value = properties.createNewChildElement ("VALUE");
        value->setAttribute ("name", key);
        value->setAttribute ("val", values[key]);
    }

    if (! settings.getParentDirectory().createDirectory() || ! properties.writeTo (settings))
        return "could not write " + settings.getFullPathName();
    setEnvironment (settingsFolderVariable, folder.getFullPathName());
    return {};
}

EditorWindow::EditorWindow (juce::AudioPluginInstance& plugin, float hostScale)
{
    editor.reset (plugin.createEditorIfNeeded());
    if (editor == nullptr)
        return;

    if (! juce::approximatelyEqual (hostScale, 1.0f))
        editor->setScaleFactor (hostScale);

    window.setOpaque (true);
    window.setSize (editor->getWidth(), editor->getHeight());
    window.addAndMakeVisible (*editor);
    window.setTopLeftPosition (0, 0);
    window.addToDesktop (0);
    window.setVisible (true);
}

EditorWindow::~EditorWindow()
{
    window.removeAllChildren();
    editor.reset();
}

juce::String EditorWindow::describe() const
{
    return editor == nullptr ? juce::String ("no editor")
                             : "Editor open: " + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight());
}

void EditorWindow::pump (int milliseconds)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    do
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        if (editor != nullptr && (window.getWidth() != editor->getWidth() || window.getHeight() != editor->getHeight()))
            window.setSize (editor->getWidth(), editor->getHeight());
    } while (juce::Time::getMillisecondCounter() < until);
}

void EditorWindow::click (juce::Point<int> position)
{
    WindowCapture::click (window, position);
    pump (300);
}

void EditorWindow::pressKey (const juce::String& keyName)
{
    WindowCapture::pressKey (keyName);
    pump (300);
}

juce::String EditorWindow::runScript (const juce::StringArray& arguments)
{
    if (editor == nullptr)
        return "the plug-in made no editor";

    // Long enough for the plug-in's window to be mapped and to paint at least once.
    pump (1500);

    // Each shot but the last where it stands among the steps; the last after all of them.
    int lastShot = -1;
    for (int i = 0; i < arguments.size(); ++i)
        if (arguments[i] == "--screenshot")
            lastShot = i;
    const auto shoot = [this] (const juce::String& name) -> juce::String
    {
        pump (300);
        const auto image = WindowCapture::capture (window);
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (name);
        if (! image.isValid() || ! saveAsPng (image, file))
            return "could not capture the window to " + file.getFullPathName();

        std::cout << "Saved " << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")" << std::endl;
        return {};
    };

    for (int i = 0; i < arguments.size(); ++i)
    {
        if (arguments[i] == "--howto")
            click ((howToLink * ((float) window.getWidth() / editorLayoutWidth)).roundToInt());

        if (arguments[i] == "--key" && i + 1 < arguments.size())
            pressKey (arguments[i + 1]);

        if ((arguments[i] == "--click" || arguments[i] == "--hold") && i + 1 < arguments.size())
        {
            const auto xy = juce::StringArray::fromTokens (arguments[i + 1], ",", {});
            const juce::Point<int> position { xy[0].getIntValue(), xy[1].getIntValue() };
            if (arguments[i] == "--click")
                click (position);
            else
            {
                WindowCapture::press (window, position);
                pump (300);
            }
        }

        if (arguments[i] == "--screenshot" && i != lastShot && i + 1 < arguments.size())
            if (const auto error = shoot (arguments[i + 1]); error.isNotEmpty())
                return error;
    }

    return lastShot >= 0 && lastShot + 1 < arguments.size() ? shoot (arguments[lastShot + 1]) : juce::String();
}

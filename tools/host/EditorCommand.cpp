#include "EditorCommand.h"
#include "EditorWindow.h"
#include "PluginHost.h"

#include <atomic>
#include <csignal>
#include <iostream>

namespace
{
    std::atomic<bool> closeRequested { false };

    extern "C" void requestClose (int) { closeRequested = true; }

    int fail (const juce::String& message)
    {
        std::cerr << "lumo-host editor: " << message << std::endl;
        return 1;
    }
}

int runEditorCommand (const juce::File& bundle, const juce::StringArray& arguments)
{
    if (const auto error = EditorWindow::prepareFor (arguments); error.isNotEmpty())
        return fail (error);

    auto loaded = PluginHost::load (bundle);
    if (! loaded)
        return fail (loaded.error);

    EditorWindow window (*loaded.instance);
    if (! window.isOpen())
        return fail ("the plug-in made no editor");
    std::cout << window.describe() << std::endl;

    if (arguments.contains ("--screenshot"))
    {
        const auto error = window.runScript (arguments);
        std::cout << window.describe() << std::endl;
        return error.isEmpty() ? 0 : fail (error);
    }

    std::signal (SIGINT, requestClose);
    std::signal (SIGTERM, requestClose);
    const auto seconds = arguments.contains ("--seconds") ? arguments[arguments.indexOf ("--seconds") + 1].getDoubleValue() : 0.0;
    const auto opened = juce::Time::getMillisecondCounterHiRes();
    while (! closeRequested && (seconds <= 0.0 || juce::Time::getMillisecondCounterHiRes() - opened < seconds * 1000.0))
        window.pump (100);

    return 0;
}

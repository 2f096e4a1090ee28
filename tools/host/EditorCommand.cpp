#include "EditorCommand.h"
#include "EditorWindow.h"
#include "PluginHost.h"

#include <optional>

#include <atomic>
#include <cstdlib>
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

    const auto hostScale = arguments.contains ("--host-scale") ? arguments[arguments.indexOf ("--host-scale") + 1].getFloatValue() : 1.0f;
    if (hostScale <= 0.0f)
        return fail ("--host-scale needs a positive scale, 1.5 for a display at 150 %");

    std::optional<EditorWindow> window;
    window.emplace (*loaded.instance, hostScale);
    if (! window->isOpen())
        return fail ("the plug-in made no editor");
    std::cout << window->describe() << std::endl;

    // How the plug-in draws its window, where its server listens and what it left of its
    // talkback control once its window is gone.
    const auto closeAndReport = [&]
    {
        std::cout << "Drawing: " << juce::JSON::toString (PluginHost::describeWindows (bundle), true) << std::endl;
        std::cout << "Servers: " << juce::JSON::toString (PluginHost::describeServers (bundle), true) << std::endl;
        window.reset();
        if (auto* talkback = PluginHost::findParameter (*loaded.instance, "Talkback"))
            std::cout << "Talkback after the window closed: " << talkback->getValue() << std::endl;
    };

    // As a host that exits without destroying its plug-ins: the plug-in's own static objects are
    // destroyed as the process ends (on Windows, as its DLL is detached once the other threads
    // are gone), whatever its window or its threads were doing.
    if (arguments.contains ("--end-leaving-instance"))
    {
        const auto error = window->runScript (arguments);
        std::cout << "Ending with the plug-in loaded" << (error.isEmpty() ? juce::String() : ": " + error) << std::endl;
        std::exit (error.isEmpty() ? 0 : 1); // the window and the instance, on this stack, stay as they are
    }

    if (arguments.contains ("--screenshot"))
    {
        const auto error = window->runScript (arguments);
        std::cout << window->describe() << std::endl;
        closeAndReport();
        return error.isEmpty() ? 0 : fail (error);
    }

    std::signal (SIGINT, requestClose);
    std::signal (SIGTERM, requestClose);
    const auto seconds = arguments.contains ("--seconds") ? arguments[arguments.indexOf ("--seconds") + 1].getDoubleValue() : 0.0;
    const auto opened = juce::Time::getMillisecondCounterHiRes();
    while (! closeRequested && (seconds <= 0.0 || juce::Time::getMillisecondCounterHiRes() - opened < seconds * 1000.0))
        window->pump (100);

    std::cout << window->describe() << std::endl;
    closeAndReport();
    return 0;
}

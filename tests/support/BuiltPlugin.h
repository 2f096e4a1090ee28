#pragma once

#include "PluginHost.h"

/** The LUMO.vst3 bundle this build produced. */
juce::File builtBundle();

/** The `lumo-host` command this build produced. */
juce::File builtHostCommand();

/** Where the tests of the real window leave their shots. */
juce::File screenshotFolder();

/** tests/support/on-virtual-display.sh: runs a command on a virtual X display of its own. */
juce::File virtualDisplayScript();

/** Runs the test host as a separate process (for settings that are fixed per process, such as
    the language) and returns what it printed, or an empty string when it failed. */
inline juce::String runHostProcess (const juce::StringArray& arguments, const char* lumoLang)
{
    setenv ("LUMO_LANG", lumoLang, 1);
    juce::ChildProcess child;
    juce::StringArray command { builtHostCommand().getFullPathName() };
    command.addArray (arguments);
    const auto started = child.start (command, juce::ChildProcess::wantStdOut);
    unsetenv ("LUMO_LANG");

    if (! started)
        return {};

    auto output = child.readAllProcessOutput();
    return child.getExitCode() == 0 ? output : juce::String();
}

#include "HostCommands.h"

#include <juce_events/juce_events.h>

int main (int argc, char* argv[])
{
    // The message thread is this thread: VST3 plug-ins are created and driven from it.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    return runHostCommand (arguments);
}

#pragma once

#include <juce_core/juce_core.h>

/** `lumo-host editor <bundle> [--theme 0|1|2] [--lang fr|en] [--collapsed] [--howto]
    [--click X,Y]... [--screenshot FILE.png] [--seconds S]`: opens the plug-in's editor through the
    VST3 interface in a window of its own. With --screenshot, saves what the window shows once it
    has painted (after the clicks) and exits; otherwise keeps it open until Ctrl-C or for S seconds. */
int runEditorCommand (const juce::File& bundle, const juce::StringArray& arguments);

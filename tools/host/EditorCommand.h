#pragma once

#include <juce_core/juce_core.h>

/** `lumo-host editor <bundle> [--theme 0|1|2] [--lang fr|en] [--screenshot FILE.png]`: opens the
    plug-in's editor through the VST3 interface in a window of its own. With --screenshot, saves
    what the window shows once it has painted and exits; otherwise keeps it open until Ctrl-C.
    --theme and --lang run the plug-in with a settings folder of its own holding that theme, and
    in that language. */
int runEditorCommand (const juce::File& bundle, const juce::StringArray& arguments);

#pragma once

#include <juce_core/juce_core.h>

/** The test host's command line: `lumo-host <command> <bundle> [options]`. Returns the exit code. */
int runHostCommand (const juce::StringArray& arguments);

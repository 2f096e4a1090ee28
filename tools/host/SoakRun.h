#pragma once

#include <juce_core/juce_core.h>

/** `lumo-host soak`: the plug-in plays in real time while hostile clients on 127.0.0.1 do what
    they can, the host re-prepares it at random rates and saves and loads its state, and a
    well-behaved reader checks that the frames it gets are in order between reconnections. Ends
    by itself after the given time and prints what it saw; returns the exit code. Without the
    hostile clients it measures what the machine alone does to the reader's waits. */
int runSoak (const juce::File& bundle, double seconds, bool hostileClients);

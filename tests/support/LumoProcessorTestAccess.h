#pragma once

#include "plugin/LumoProcessor.h"
#include "support/ServerHostTestAccess.h"

using namespace lumo::plugin;

/** What tests reach inside the processor: the gate of the ring, the server thread (through the
    server host's own access) and the timer's status refresh. */
struct LumoProcessorTestAccess
{
    static void setServerRunning (LumoProcessor& processor, bool running) { ServerHostTestAccess::setServerRunning (processor.serverHost, running); }

    static void stopServerKeepRingOpen (LumoProcessor& processor) { ServerHostTestAccess::stopServerKeepRingOpen (processor.serverHost); }

    static bool stopServerThread (LumoProcessor& processor) { return ServerHostTestAccess::stopServerThread (processor.serverHost); }

    static bool serverThreadEndsWithin (LumoProcessor& processor, int milliseconds)
    {
        return ServerHostTestAccess::serverThreadEndsWithin (processor.serverHost, milliseconds);
    }

    static void refreshStatus (LumoProcessor& processor) { processor.timerCallback(); }
};

#pragma once

#include "processor/LumoProcessor.h"

using namespace lumo::processor;

/** What tests reach inside the processor: the gate of the ring, its lock, the server thread and
    the timer's status refresh. */
struct LumoProcessorTestAccess
{
    static void setServerRunning (LumoProcessor& processor, bool running) { processor.serverHost.serverRunning = running; }
    static std::mutex& ringLock (MixEngine& engine) { return engine.ringLock; }

    /** Stops the server thread but keeps the ring open to writes, so a test reads the ring itself. */
    static void stopServerKeepRingOpen (LumoProcessor& processor)
    {
        auto& host = processor.serverHost;
        const juce::ScopedLock lock (host.serverLock);
        host.localServer.reset();
        host.serverRunning = true;
    }

    /** Asks the server thread to end, as destroying the server does; false when it had to be
        killed because it did not end within the stop bound. */
    static bool stopServerThread (LumoProcessor& processor)
    {
        auto& host = processor.serverHost;
        const juce::ScopedLock lock (host.serverLock);
        return host.localServer->stopThread (3000);
    }

    static void refreshStatus (LumoProcessor& processor) { processor.timerCallback(); }
};

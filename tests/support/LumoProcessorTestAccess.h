#pragma once

#include "processor/LumoProcessor.h"
#include "support/TestSocket.h"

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

    /** Asks the server thread to end and waits at most this long; false when it did not end by
        itself in that time. A connection to its port then wakes it, so that the test process
        survives to report instead of killing the thread. */
    static bool serverThreadEndsWithin (LumoProcessor& processor, int milliseconds)
    {
        auto& host = processor.serverHost;
        const juce::ScopedLock lock (host.serverLock);
        auto& server = *host.localServer;
        server.signalThreadShouldExit();

        if (server.waitForThreadToExit (milliseconds))
            return true;

        const TestSocket nudge (server.getListeningPort());
        server.waitForThreadToExit (3000);
        return false;
    }

    static void refreshStatus (LumoProcessor& processor) { processor.timerCallback(); }
};

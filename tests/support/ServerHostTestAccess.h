#pragma once

#include "server/ServerHost.h"
#include "support/TestSocket.h"

/** What tests reach inside the server host: its running flag and its server thread. */
struct ServerHostTestAccess
{
    static void setServerRunning (lumo::server::ServerHost& host, bool running) { host.serverRunning = running; }

    /** The lock every start and stop holds, for a test to hold as a slow stop would. */
    static juce::CriticalSection& serverLock (lumo::server::ServerHost& host) { return host.serverLock; }

    /** Stops the server thread but keeps the ring open to writes, so a test reads the ring itself. */
    static void stopServerKeepRingOpen (lumo::server::ServerHost& host)
    {
        const juce::ScopedLock lock (host.serverLock);
        host.localServer.reset();
        host.serverRunning = true;
        host.publishStatus();
    }

    /** Asks the server thread to end, as destroying the server does; false when it had to be
        killed because it did not end within the stop bound. */
    static bool stopServerThread (lumo::server::ServerHost& host)
    {
        const juce::ScopedLock lock (host.serverLock);
        return host.localServer->stopThread (3000);
    }

    /** Asks the server thread to end and waits at most this long; false when it did not end by
        itself in that time. A connection to its port then wakes it, so that the test process
        survives to report instead of killing the thread. */
    static bool serverThreadEndsWithin (lumo::server::ServerHost& host, int milliseconds)
    {
        const juce::ScopedLock lock (host.serverLock);
        auto& server = *host.localServer;
        server.signalThreadShouldExit();

        if (server.waitForThreadToExit (milliseconds))
            return true;

        const TestSocket nudge (server.getListeningPort());
        server.waitForThreadToExit (3000);
        return false;
    }
};

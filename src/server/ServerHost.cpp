#include "ServerHost.h"

namespace lumo::server
{
    ServerHost::ServerHost (LocalAudioSource& audioSource)
        : source (audioSource)
    {
        InstanceRegistry::add (*this);
    }

    ServerHost::~ServerHost()
    {
        InstanceRegistry::remove (*this);
        stop();
    }

    void ServerHost::start()
    {
        const juce::ScopedLock lock (serverLock);

        if (localServer != nullptr)
            return;

        auto server = std::make_unique<LocalServer> (source);

        if (! bind (*server))
        {
            publishStatus();
            return;
        }

        problem = {};
        localServer = std::move (server);
        localServer->startThread();
        serverRunning = true;
        publishStatus();
    }

    // One attempt on a chosen port; the automatic range is tried in order until one binds.
    bool ServerHost::bind (LocalServer& server)
    {
        const auto chosenPort = obsPort.load();

        if (chosenPort > 0)
        {
            const auto result = server.listenOn (chosenPort);

            if (result == socketio::ListenResult::listening)
                return true;

            const auto kind = result == socketio::ListenResult::reserved ? ServerProblem::Kind::portReserved : ServerProblem::Kind::portBusy;
            problem = { kind, chosenPort };
            return false;
        }

        for (auto port = firstAutomaticPort; port <= lastAutomaticPort; ++port)
            if (server.listenOn (port) == socketio::ListenResult::listening)
                return true;

        problem = { ServerProblem::Kind::noFreeAutomaticPort, 0 };
        return false;
    }

    void ServerHost::stop()
    {
        const juce::ScopedLock lock (serverLock);
        serverRunning = false;
        localServer.reset();
        obsConnected = false;
        publishStatus();
    }

    void ServerHost::setPort (int port)
    {
        if (port < firstChosenPort || port > lastChosenPort)
            port = 0;

        {
            const juce::ScopedLock lock (serverLock);

            if (port == obsPort && localServer != nullptr)
                return;

            obsPort = port;
            serverRunning = false;
            localServer.reset();
            obsConnected = false;
            problem = {};
            publishStatus();
        }

        start();
    }

    int ServerHost::getPort() const noexcept { return obsPort; }

    // Under serverLock, after every change of the server or its problem.
    void ServerHost::publishStatus()
    {
        const auto port = localServer != nullptr ? localServer->getListeningPort() : 0;
        auto url = port > 0 ? "http://127.0.0.1:" + juce::String (port) + "/obs" : juce::String();

        const juce::SpinLock::ScopedLockType lock (statusLock);
        publishedUrl = std::move (url);
        publishedProblem = problem;
    }

    juce::String ServerHost::getUrl() const
    {
        const juce::SpinLock::ScopedLockType lock (statusLock);
        return publishedUrl;
    }

    ServerProblem ServerHost::getProblem() const
    {
        const juce::SpinLock::ScopedLockType lock (statusLock);
        return publishedProblem;
    }

    // One moment's status: the address and the problem read under one hold of the lock.
    InstanceRegistry::Status ServerHost::getStatus() const
    {
        const juce::SpinLock::ScopedLockType lock (statusLock);
        return { publishedUrl, publishedProblem, isConnected(), publishedPage, publishedAir };
    }

    bool ServerHost::isRunning() const noexcept { return serverRunning; }
    bool ServerHost::isConnected() const noexcept { return obsConnected; }

    void ServerHost::refreshStatus (bool muted)
    {
        const juce::ScopedTryLock lock (serverLock);
        if (! lock.isLocked())
            return;

        obsConnected = localServer != nullptr && localServer->isStreaming();
        const auto seen = localServer != nullptr ? localServer->getPageSeen() : PagePlayback::Seen {};
        const auto nowMs = juce::Time::getMillisecondCounter();
        const auto nowUnixMs = juce::Time::currentTimeMillis();
        const auto page = pagePlayback.update (seen, nowMs, nowUnixMs);
        const auto air = airWatch.update ({ problem.isProblem(), page, muted }, nowMs, nowUnixMs);

        const juce::SpinLock::ScopedLockType published (statusLock);
        publishedPage = page;
        publishedAir = air;
    }

    AirWatch::Summary ServerHost::getAir() const
    {
        const juce::SpinLock::ScopedLockType lock (statusLock);
        return publishedAir;
    }

    PagePlayback::View ServerHost::getPagePlayback() const
    {
        const juce::SpinLock::ScopedLockType lock (statusLock);
        return publishedPage;
    }

} // namespace lumo::server

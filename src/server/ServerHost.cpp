#include "ServerHost.h"
#include "InstanceRegistry.h"
#include "../common/Language.h"

namespace lumo::server
{
    juce::String ServerHost::automaticRangeMessage (bool french)
    {
        return french ? juce::String::fromUTF8 ("Aucun port libre entre 47100 et 47109 : choisissez-en un autre dans les réglages.")
                      : juce::String ("No free port between 47100 and 47109: please choose another one in the settings.");
    }

    juce::String ServerHost::busyPortMessage (int port, bool french)
    {
        const auto number = juce::String (port);
        return french ? "Le port " + number + juce::String::fromUTF8 (" est déjà utilisé (une autre application, ou une autre instance de LUMO). "
                                                                      "Choisissez-en un autre dans les réglages.")
                      : "Port " + number + " is already in use (another application, or another LUMO instance). "
                                           "Please choose another one in the settings.";
    }

    juce::String ServerHost::reservedPortMessage (int port, bool french)
    {
        const auto number = juce::String (port);
        return french ? "Le port " + number + juce::String::fromUTF8 (" est réservé par le système (Hyper-V, WSL ou un autre service). "
                                                                      "Choisissez-en un autre dans les réglages.")
                      : "Port " + number + " is reserved by the system (Hyper-V, WSL or another service). "
                                           "Please choose another one in the settings.";
    }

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
            return;

        serverError.clear();
        localServer = std::move (server);
        localServer->startThread();
        serverRunning = true;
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

            serverError = result == socketio::ListenResult::reserved ? reservedPortMessage (chosenPort, common::isFrench())
                                                                     : busyPortMessage (chosenPort, common::isFrench());
            return false;
        }

        for (auto port = firstAutomaticPort; port <= lastAutomaticPort; ++port)
            if (server.listenOn (port) == socketio::ListenResult::listening)
                return true;

        serverError = automaticRangeMessage (common::isFrench());
        return false;
    }

    void ServerHost::stop()
    {
        const juce::ScopedLock lock (serverLock);
        serverRunning = false;
        localServer.reset();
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
            serverError.clear();
        }

        start();
    }

    int ServerHost::getPort() const noexcept { return obsPort; }

    juce::String ServerHost::getUrl() const
    {
        const juce::ScopedLock lock (serverLock);

        if (localServer == nullptr || localServer->getListeningPort() <= 0)
            return {};

        return "http://127.0.0.1:" + juce::String (localServer->getListeningPort()) + "/obs";
    }

    juce::String ServerHost::getError() const
    {
        const juce::ScopedLock lock (serverLock);
        return serverError;
    }

    bool ServerHost::isRunning() const noexcept { return serverRunning; }
    bool ServerHost::isConnected() const noexcept { return obsConnected; }

    void ServerHost::refreshStatus()
    {
        const juce::ScopedLock lock (serverLock);
        obsConnected = localServer != nullptr && localServer->isStreaming();
    }

} // namespace lumo::server

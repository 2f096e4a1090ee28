#pragma once

#include "AirWatch.h"
#include "InstanceRegistry.h"
#include "LocalServer.h"
#include "PagePlayback.h"
#include "ServerProblem.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

struct ServerHostTestAccess;

namespace lumo::server
{
    /** One plug-in instance's side of the local server: the port setting, the server it starts
        there (the automatic range or the chosen port), why a start failed, and whether OBS is
        connected. Owned by the plug-in; the server reads the mix through the LocalAudioSource it
        is given.

        serverLock guards the server, the problem of the last start and every start and stop;
        starts and stops come from whichever thread the host or the editor calls from, and a stop
        holds it while the server thread ends (up to three seconds). What a window reads (the
        address, the problem, whether OBS is connected) is a snapshot that each start and stop
        publishes under statusLock, held only to copy it: a tick of the editor never waits for a
        stop. The audio thread reads only isRunning(). */
    class ServerHost : private InstanceRegistry::Member
    {
    public:
        static constexpr int firstAutomaticPort = 47100;
        static constexpr int lastAutomaticPort = 47109;
        static constexpr int firstChosenPort = 47100;
        static constexpr int lastChosenPort = 47119;

        explicit ServerHost (LocalAudioSource& audioSource);
        ~ServerHost() override;

        /** Creates, binds and starts the server unless one runs. */
        void start();

        /** Stops the server, if any; the port setting stays. */
        void stop();

        /** Changes the port setting (0 automatic, else 47100..47119; anything else means automatic)
            and restarts the server on it, unless that port is already the one in use. */
        void setPort (int port);

        int getPort() const noexcept;

        /** The page's address for OBS, empty while no server listens. */
        juce::String getUrl() const;

        /** Why the last start failed; none while a server listens or none was tried. */
        ServerProblem getProblem() const;

        /** True from a successful start until the server stops: the ring is written only then. */
        bool isRunning() const noexcept;

        /** Whether a page was streaming at the last refreshStatus. */
        bool isConnected() const noexcept;

        /** How the page that holds the stream plays, as of the last refreshStatus: what it
            reports, the cuts of the last ten minutes (kept while this instance lives), and
            whether another page asks for the stream. */
        PagePlayback::View getPagePlayback() const;

        /** What OBS plays of the mix, summed up for every place that says it (AirWatch), as of
            the last refreshStatus. */
        AirWatch::Summary getAir() const;

        /** Copies the server's streaming flag and what it saw of the page, and sums up what OBS
            plays (`muted`: MUTE is on, so OBS airs silence); called on the processor's timer
            (message thread). Skipped while a start or stop is under way. */
        void refreshStatus (bool muted = false);

    private:
        friend struct ::ServerHostTestAccess;

        bool bind (LocalServer& server);
        void publishStatus();
        InstanceRegistry::Status getStatus() const override;

        LocalAudioSource& source;
        std::unique_ptr<LocalServer> localServer;
        juce::CriticalSection serverLock;
        ServerProblem problem;

        juce::SpinLock statusLock;
        juce::String publishedUrl;
        ServerProblem publishedProblem;
        PagePlayback::View publishedPage;

        AirWatch::Summary publishedAir;
        PagePlayback pagePlayback; // the message thread's, on refreshStatus
        AirWatch airWatch; // likewise

        std::atomic<bool> serverRunning { false };
        std::atomic<bool> obsConnected { false };
        std::atomic<int> obsPort { 0 };

        JUCE_DECLARE_NON_COPYABLE (ServerHost)
    };

} // namespace lumo::server

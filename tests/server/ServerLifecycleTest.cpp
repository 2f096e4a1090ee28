// The server's life inside the processor: ports, failures, restarts and teardown, on real
// sockets on 127.0.0.1 (each test runs in a network namespace of its own).
#include "support/LoopbackSockets.h"
#include "support/LumoProcessorTestAccess.h"
#include "support/PrivilegedPorts.h"
#include "support/ProcessResources.h"
#include "support/ServerHostTestAccess.h"
#include "support/TemporarySettingsHome.h"
#include "support/TestSocket.h"
#include "support/ThreadActivity.h"
#include "server/LocalServer.h"
#include "server/ServerProblem.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <thread>

using lumo::server::LocalServer;
using lumo::server::ServerProblem;

namespace lumo::server
{
    void PrintTo (const ServerProblem& problem, std::ostream* out) { *out << ServerProblem::nameOf (problem.kind) << " " << problem.port; }
}

namespace
{
    using Kind = ServerProblem::Kind;

    juce::String urlFor (int port) { return "http://127.0.0.1:" + juce::String (port) + "/obs"; }

    bool accepts (int port)
    {
        TestSocket probe (port);
        return probe.isConnected();
    }

    /** Opens the audio stream and reads its two headers; the socket stays open. */
    std::unique_ptr<TestSocket> openStream (int port)
    {
        auto client = std::make_unique<TestSocket> (port);
        client->send (httpGet ("/obs-stream", "127.0.0.1:" + std::to_string (port)));
        const auto headers = client->receiveExactly (streamResponseHeader().size() + 16, 3000);
        return headers.size() == streamResponseHeader().size() + 16 ? std::move (client) : nullptr;
    }

    /** The processor's timer refresh, until the flag shows the expected state or a second passed:
        the server adopts a stream just after sending its headers. */
    bool obsConnectedBecomes (LumoProcessor& processor, bool expected)
    {
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            LumoProcessorTestAccess::refreshStatus (processor);
            if (processor.getServerHost().isConnected() == expected)
                return true;
            juce::Thread::sleep (10);
        }
        return false;
    }

    class ServerLifecycle : public testing::Test
    {
    protected:
        std::unique_ptr<LumoProcessor> makePrepared()
        {
            auto processor = std::make_unique<LumoProcessor>();
            processor->prepareToPlay (48000.0, 256);
            return processor;
        }

        TemporarySettingsHome home;
    };

    TEST_F (ServerLifecycle, StartsWithThePreparationAndInstancesTakeSuccessivePorts)
    {
        LumoProcessor fresh;
        EXPECT_EQ (fresh.getServerHost().getUrl(), "") << "no server before prepareToPlay";

        auto first = makePrepared();
        auto second = makePrepared();
        EXPECT_EQ (first->getServerHost().getUrl(), urlFor (47100));
        EXPECT_EQ (second->getServerHost().getUrl(), urlFor (47101));
        EXPECT_EQ (first->getServerHost().getProblem(), ServerProblem {});

        first->prepareToPlay (44100.0, 512);
        EXPECT_EQ (first->getServerHost().getUrl(), urlFor (47100)) << "a running server is kept";
    }

    TEST_F (ServerLifecycle, NoFreeAutomaticPortLeavesNoServerAndSaysSo)
    {
        std::vector<std::unique_ptr<HeldPort>> held;
        for (int port = 47100; port <= 47109; ++port)
            held.push_back (std::make_unique<HeldPort> (port));

        auto processor = makePrepared();
        EXPECT_EQ (processor->getServerHost().getUrl(), "");
        EXPECT_EQ (processor->getServerHost().getProblem(), (ServerProblem { Kind::noFreeAutomaticPort, 0 }));
        EXPECT_FALSE (accepts (47110)) << "the automatic range ends at 47109";

        held.clear();
        processor->prepareToPlay (48000.0, 256);
        EXPECT_EQ (processor->getServerHost().getUrl(), urlFor (47100)) << "the next preparation tries again";
        EXPECT_EQ (processor->getServerHost().getProblem(), ServerProblem {});
    }

    TEST_F (ServerLifecycle, ABusyChosenPortIsNamedAndChoosingItAgainRetries)
    {
        auto processor = makePrepared();
        auto held = std::make_unique<HeldPort> (47105);

        processor->getServerHost().setPort (47105);
        EXPECT_EQ (processor->getServerHost().getUrl(), "");
        EXPECT_EQ (processor->getServerHost().getProblem(), (ServerProblem { Kind::portBusy, 47105 }));
        EXPECT_FALSE (accepts (47100)) << "the old server stopped";

        held.reset();
        processor->getServerHost().setPort (47105);
        EXPECT_EQ (processor->getServerHost().getUrl(), urlFor (47105));
        EXPECT_EQ (processor->getServerHost().getProblem(), ServerProblem {});
    }

    struct PortChoice
    {
        int requested;
        int setting;
        int listening;
    };

    void PrintTo (const PortChoice& c, std::ostream* out) { *out << c.requested; }

    class PortChoices : public ServerLifecycle, public testing::WithParamInterface<PortChoice>
    {};

    TEST_P (PortChoices, OutOfRangeMeansAutomatic)
    {
        auto processor = makePrepared();
        processor->getServerHost().setPort (GetParam().requested);
        EXPECT_EQ (processor->getServerHost().getPort(), GetParam().setting);
        EXPECT_EQ (processor->getServerHost().getUrl(), urlFor (GetParam().listening));
    }

    // One row a line.
    // clang-format off
    INSTANTIATE_TEST_SUITE_P (Ports, PortChoices, testing::Values (
        PortChoice { 47119, 47119, 47119 },
        PortChoice { 47100, 47100, 47100 },
        PortChoice { 47110, 47110, 47110 },
        PortChoice { 47120, 0, 47100 },
        PortChoice { 47099, 0, 47100 },
        PortChoice { 8080, 0, 47100 },
        PortChoice { -5, 0, 47100 }));
    // clang-format on

    TEST_F (ServerLifecycle, TheSamePortKeepsTheStreamAndANewOneMovesTheServer)
    {
        auto processor = makePrepared();
        processor->getServerHost().setPort (47100);
        auto stream = openStream (47100);
        ASSERT_NE (stream, nullptr);

        EXPECT_TRUE (obsConnectedBecomes (*processor, true));

        processor->getServerHost().setPort (47100);
        EXPECT_EQ (stream->receiveSome (300), "");
        EXPECT_FALSE (stream->isClosedByPeer()) << "choosing the same port again changes nothing";

        processor->getServerHost().setPort (47112);
        stream->receiveUntilClosed (3000);
        EXPECT_TRUE (stream->isClosedByPeer());
        EXPECT_FALSE (accepts (47100));
        EXPECT_TRUE (accepts (47112));

        EXPECT_TRUE (obsConnectedBecomes (*processor, false));
    }

    TEST_F (ServerLifecycle, AnIdleServerSleepsUntilAConnectionOrItsStopWakesIt)
    {
        // The processor's timer thread starts with it; only the server's with the preparation.
        LumoProcessor processor;
        const auto before = ThreadActivity::threadIds();
        processor.prepareToPlay (48000.0, 256);
        const auto started = ThreadActivity::threadsStartedSince (before);
        ASSERT_EQ (started.size(), 1u);
        const auto server = started.front();
        juce::Thread::sleep (100);

        // A loop that polled every 20 ms would wake 50 times here.
        const auto sleeping = ThreadActivity::wakeUpsOf (server);
        juce::Thread::sleep (1000);
        const auto idle = ThreadActivity::wakeUpsOf (server);
        EXPECT_LE (idle - sleeping, 2) << "wake-ups in one idle second";

        TestSocket page (47100);
        page.send (httpGet ("/obs", "127.0.0.1:47100"));
        EXPECT_TRUE (juce::String (page.receiveUntilClosed (3000)).startsWith ("HTTP/1.1 200 OK")) << "a request still wakes it";
        juce::Thread::sleep (100); // a sleep is counted when it begins: the one after the answer
        EXPECT_GT (ThreadActivity::wakeUpsOf (server), idle) << "the thread watched is the one that answered";

        // Asleep with no time-out again, the thread still ends on its own when asked.
        EXPECT_TRUE (LumoProcessorTestAccess::stopServerThread (processor)) << "the thread ends without being killed";
    }

    TEST_F (ServerLifecycle, AStopEndsTheSleepingThreadWhateverAnotherProgramTakes)
    {
        auto processor = makePrepared();
        juce::Thread::sleep (100); // asleep, with nothing due

        // Whatever it takes, the stop's wake-up still reaches the thread: well before the
        // sleeping server would look up by itself.
        const LoopbackThief thief (47100);
        EXPECT_TRUE (LumoProcessorTestAccess::serverThreadEndsWithin (*processor, lumo::server::LocalServer::idleWaitLimitMs / 2))
            << "the thread slept on; the thief took " << thief.taken() << " of this process's addresses";
    }

    TEST_F (ServerLifecycle, ASleepingServerStillLooksUpEverySecond)
    {
        LumoProcessor processor;
        const auto before = ThreadActivity::threadIds();
        processor.prepareToPlay (48000.0, 256);
        const auto started = ThreadActivity::threadsStartedSince (before);
        ASSERT_EQ (started.size(), 1u);
        juce::Thread::sleep (100);

        // Were a stop's wake-up ever lost, this is what would still end the thread in time.
        const auto sleeping = ThreadActivity::wakeUpsOf (started.front());
        juce::Thread::sleep (2500);
        EXPECT_GE (ThreadActivity::wakeUpsOf (started.front()) - sleeping, 2) << "wake-ups in 2.5 idle seconds";
    }

    TEST_F (ServerLifecycle, AStoppedServerLeavesNothingOpenOnItsPortWhichComesBackAtOnce)
    {
        auto processor = makePrepared();
        processor->getServerHost().setPort (47115);
        auto stream = openStream (47115);
        ASSERT_NE (stream, nullptr);
        TestSocket halfRequest (47115);
        halfRequest.send ("GET /obs HTTP/1.1\r\n");
        {
            // Read whole, then closed, as a browser does.
            TestSocket page (47115);
            page.send (httpGet ("/obs", "127.0.0.1:47115"));
            EXPECT_TRUE (juce::String (page.receiveResponse (3000)).endsWith ("</html>\n"));
        }
        TestSocket lingering (47115);
        lingering.send (httpGet ("/feed.js", "127.0.0.1:47115"));
        const auto script = lingering.receiveResponse (3000);
        EXPECT_TRUE (juce::String (script).startsWith ("HTTP/1.1 200 OK")) << "answered whole, kept open by its reader";
        juce::Thread::sleep (LocalServer::peerCloseWaitMs + 300);
        EXPECT_EQ (lingering.receiveUntilClosed (1000), "");
        EXPECT_TRUE (lingering.isClosedByPeer()) << "then reset";

        // A project reload or a port changed back: the old server stops while its readers
        // still hold their ends. Nothing of its connections may remain on its port, not even
        // one ended in order (TIME_WAIT on the side that closed first): Windows keeps an
        // exclusive port from a new listener while one accepted on it is still open or closing.
        processor->getServerHost().setPort (47116);
        EXPECT_EQ (LoopbackSockets::statesOnPort (47115), std::vector<int> {}) << "connections left open or closing (Linux's TCP state numbers)";

        processor->getServerHost().setPort (47115);
        EXPECT_EQ (processor->getServerHost().getUrl(), urlFor (47115)) << ServerProblem::nameOf (processor->getServerHost().getProblem().kind);
        EXPECT_NE (openStream (47115), nullptr);
    }

    // A stop waits for the server thread, up to three seconds, holding the server's lock; the
    // window's tick reads the address, the problem and the connection all the while.
    TEST_F (ServerLifecycle, AStopUnderWayNeverHoldsUpWhatTheWindowReads)
    {
        auto processor = makePrepared();
        auto& host = processor->getServerHost();
        std::atomic<bool> held { false };
        std::thread slowStop ([&]
            {
                const juce::ScopedLock lock (ServerHostTestAccess::serverLock (host));
                held = true;
                juce::Thread::sleep (1500);
            });
        while (! held)
            juce::Thread::yield();

        const auto start = juce::Time::getMillisecondCounter();
        EXPECT_EQ (host.getUrl(), urlFor (47100));
        EXPECT_FALSE (host.getProblem().isProblem());
        EXPECT_FALSE (host.isConnected());
        LumoProcessorTestAccess::refreshStatus (*processor);
        const auto took = juce::Time::getMillisecondCounter() - start;
        slowStop.join();

        EXPECT_LT (took, 750u) << "the reads waited for the stop";
    }

    TEST_F (ServerLifecycle, DestroyingTheProcessorEndsTheThreadAndClosesEverySocket)
    {
        // The first instance brings the framework's process-wide helpers; they stay by design.
        makePrepared().reset();
        const auto before = ProcessResources::now();
        {
            auto processor = makePrepared();
            auto stream = openStream (47100);
            ASSERT_NE (stream, nullptr);

            TestSocket halfRequest (47100);
            halfRequest.send ("GET /obs HTTP/1.1\r\n");
            juce::Thread::sleep (50);

            EXPECT_TRUE (LumoProcessorTestAccess::stopServerThread (*processor)) << "the thread ends without being killed";
            processor.reset();

            stream->receiveUntilClosed (1000);
            EXPECT_TRUE (stream->isClosedByPeer());
            EXPECT_FALSE (accepts (47100));
        }

        const auto after = ProcessResources::backTo (before);
        EXPECT_EQ (after.threads, before.threads);
        EXPECT_EQ (after.sockets, before.sockets);
    }
}

namespace
{
    /** This process's CPU time so far, all threads, in milliseconds. */
    double processCpuMs()
    {
        rusage usage {};
        ::getrusage (RUSAGE_SELF, &usage);
        const auto microseconds = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
        return (double) microseconds / 1000.0;
    }

    /** Lets this process open no further descriptor while it lives: accept() then fails. */
    class NoFreeDescriptors
    {
    public:
        NoFreeDescriptors()
        {
            ::getrlimit (RLIMIT_NOFILE, &saved);
            const auto lowestFree = ::dup (0);
            ::close (lowestFree);
            rlimit lowered = saved;
            lowered.rlim_cur = (rlim_t) lowestFree;
            ::setrlimit (RLIMIT_NOFILE, &lowered);
        }

        ~NoFreeDescriptors() { ::setrlimit (RLIMIT_NOFILE, &saved); }

    private:
        rlimit saved {};
    };

    TEST_F (ServerLifecycle, APortTheSystemKeepsIsNamedAsReservedNotBusy)
    {
        auto processor = makePrepared();
        const PrivilegedPortsBelow reserved (47110);
        if (! reserved.isActive())
            GTEST_SKIP() << "needs a network namespace of the test's own";

        processor->getServerHost().setPort (47105);
        EXPECT_EQ (processor->getServerHost().getUrl(), "");
        EXPECT_EQ (processor->getServerHost().getProblem(), (ServerProblem { Kind::portReserved, 47105 }));
    }

    TEST_F (ServerLifecycle, AcceptFailuresDoNotSpinAndTheServerRecovers)
    {
#if LUMO_UNDEFINED_BEHAVIOUR_SANITIZER
        // Its check of a virtual call not in its small cache reads the object through a pipe of
        // its own: with no descriptor free it can make none, and reports the framework's timer
        // thread (which posts on) for a bad object. The other builds run this test.
        GTEST_SKIP() << "UndefinedBehaviorSanitizer needs free descriptors for its own checks";
#endif
        auto processor = makePrepared();
        std::vector<int> clients;
        for (int i = 0; i < 3; ++i)
            clients.push_back (::socket (AF_INET, SOCK_STREAM, 0));

        double busyMs = 0.0;
        {
            const NoFreeDescriptors noneLeft;
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons (47100);
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            for (const auto client : clients)
                ASSERT_EQ (::connect (client, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);

            // The listener stays readable while accept() keeps failing: a loop that retried at
            // once would burn a whole core here.
            const auto before = processCpuMs();
            juce::Thread::sleep (1000);
            busyMs = processCpuMs() - before;
        }
        EXPECT_LT (busyMs, 200.0) << "CPU spent in one second of failing accepts";

        for (const auto client : clients)
            ::close (client);

        TestSocket later (47100);
        later.send (httpGet ("/obs", "127.0.0.1:47100"));
        EXPECT_TRUE (juce::String (later.receiveUntilClosed (5000)).startsWith ("HTTP/1.1 200 OK")) << "served again";
    }
}

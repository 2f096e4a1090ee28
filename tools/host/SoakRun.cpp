#include "SoakRun.h"
#include "PluginHost.h"
#include "RealTimePlayer.h"
#include "SchedulingProbe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>

namespace
{
    constexpr double sampleRates[] { 44100.0, 48000.0, 88200.0, 96000.0 };
    constexpr int blockSize = 256;

    constexpr const char* incidentNames[] { "silent connection", "request a byte at a time", "16 KiB of junk",
        "500 connections", "stream never read", "ten streams taking over", "idle and trickling connections",
        "half-closed request" };

    /** What happened when, in millisecond counter times, so that a late wait can be laid
        against it afterwards. Written by the chaos and message threads, read at the end. */
    struct Timeline
    {
        struct Span
        {
            double from, to;
            std::string what;
        };

        void add (double from, double to, std::string what)
        {
            const std::scoped_lock guard (lock);
            if (spans.size() < 1000000)
                spans.push_back ({ from, to, std::move (what) });
        }

        /** The distinct things that overlap the interval, joined by commas. */
        std::string during (double from, double to) const
        {
            const std::scoped_lock guard (lock);
            std::vector<std::string> found;
            for (const auto& span : spans)
                if (span.from < to && span.to > from && std::find (found.begin(), found.end(), span.what) == found.end())
                    found.push_back (span.what);

            std::string joined;
            for (const auto& what : found)
                joined += (joined.empty() ? "" : ", ") + what;
            return joined.empty() ? "nothing" : joined;
        }

        mutable std::mutex lock;
        std::vector<Span> spans;
    };

    /** A raw client socket; closed when it goes out of scope. */
    struct Client
    {
        explicit Client (int port)
        {
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons ((uint16_t) port);
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            if (::connect (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
                close();
        }

        ~Client() { close(); }
        Client (const Client&) = delete;

        void send (const std::string& bytes)
        {
            if (handle >= 0) ::send (handle, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }

        /** Bytes that arrive within the time; empty on time-out; closed set at end of stream. */
        std::string receive (int timeoutMs)
        {
            pollfd descriptor { handle, POLLIN, 0 };
            if (handle < 0 || ::poll (&descriptor, 1, timeoutMs) <= 0)
                return {};
            std::string bytes (65536, '\0');
            const auto got = ::recv (handle, bytes.data(), bytes.size(), 0);
            if (got <= 0)
            {
                closed = true;
                return {};
            }
            bytes.resize ((size_t) got);
            return bytes;
        }

        void close()
        {
            if (handle >= 0) ::close (handle);
            handle = -1;
        }

        int handle = ::socket (AF_INET, SOCK_STREAM, 0);
        bool closed = false;
    };

    std::string request (int port, const char* path)
    {
        return std::string ("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (port) + "\r\n\r\n";
    }

    /** Reads the stream like OBS's page, reconnecting whenever it ends, and checks the order of
        the index-ramp frames within each connection. A re-preparation at the rate the stream
        already has keeps the connection, and the host's signal starts again from its first
        frame: after a host pause, that one restart is no disorder. */
    struct WellBehavedReader
    {
        explicit WellBehavedReader (int serverPort) : port (serverPort),
                                                      thread ([this]
                                                          { run(); }) {}
        ~WellBehavedReader()
        {
            stop = true;
            thread.join();
        }

        void run()
        {
            while (! stop)
            {
                Client client (port);
                client.send (request (port, "/obs-stream"));
                std::string pending;
                bool headerRead = false;
                long previous = -1;
                auto restartsAllowedUpTo = pauses.load();
                double lastArrival = 0.0;

                while (! stop && ! client.closed)
                {
                    const auto bytes = client.receive (100);
                    if (! bytes.empty() && headerRead)
                        noteArrival (lastArrival);
                    pending += bytes;
                    if (! headerRead)
                    {
                        const auto end = pending.find ("\r\n\r\n");
                        if (end == std::string::npos || pending.size() < end + 4 + 16)
                            continue;
                        pending.erase (0, end + 4 + 16);
                        headerRead = true;
                        lastArrival = juce::Time::getMillisecondCounterHiRes();
                        ++connections;
                    }

                    const auto pausesNow = pauses.load();
                    size_t offset = 0;
                    for (; offset + 8 <= pending.size(); offset += 8)
                    {
                        float left;
                        std::memcpy (&left, pending.data() + offset, 4);
                        const auto index = (long) (left * 8388608.0f);
                        const auto restarted = index == 0 && restartsAllowedUpTo != pausesNow;
                        if (restarted)
                            restartsAllowedUpTo = pausesNow;
                        else if (previous >= 0 && index != (previous + 1) % (1L << 22))
                            ++outOfOrder;
                        previous = index;
                        ++frames;
                    }
                    pending.erase (0, offset);
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (200));
            }
        }

        /** The time since the previous arrival in this connection; what a page would hear as a
            hole if it outlasted its reserve. A wait that spans one of the host's pauses (audio
            stopped, the plug-in prepared again, audio restarted) is the host's silence, not the
            server's: it is counted apart. */
        void noteArrival (double& lastArrival)
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            const auto gap = now - lastArrival;
            const auto acrossPause = lastArrival <= pauseEnd.load() + pauseSettleMs && now >= pauseStart.load();
            lastArrival = now;

            if (acrossPause)
            {
                if (gap > longestPauseGapMs)
                    longestPauseGapMs = gap;
                return;
            }
            if (gap > longestGapMs)
                longestGapMs = gap;
            if (gap > 20.0)
                ++gapsOver20Ms;
            if (gap > serverStepMs + 20.0)
            {
                const std::scoped_lock guard (lateWaitsLock);
                if (lateWaits.size() < 100000)
                    lateWaits.push_back ({ now - gap, now });
            }
        }

        struct Wait
        {
            double from, to;
        };

        std::vector<Wait> takeLateWaits()
        {
            const std::scoped_lock guard (lateWaitsLock);
            return lateWaits;
        }

        /** The host stops its audio from now until hostResumed. */
        void hostPauses()
        {
            pauseStart = juce::Time::getMillisecondCounterHiRes(), pauseEnd = 1.0e300;
            ++pauses;
        }
        void hostResumed() { pauseEnd = juce::Time::getMillisecondCounterHiRes(); }

        // The server forwards the ring every 15 ms: a wait that long is its pace, longer is late.
        static constexpr double serverStepMs = 15.0;

        // The host's first block after a restart takes a block and a server step to arrive.
        static constexpr double pauseSettleMs = 30.0;
        std::atomic<double> pauseStart { -1.0 }, pauseEnd { -1.0 }, longestPauseGapMs { 0.0 };
        std::atomic<int> pauses { 0 };

        const int port;
        std::atomic<bool> stop { false };
        std::atomic<long> frames { 0 }, outOfOrder { 0 }, connections { 0 }, gapsOver20Ms { 0 };
        std::atomic<double> longestGapMs { 0.0 };
        std::mutex lateWaitsLock;
        std::vector<Wait> lateWaits;
        std::thread thread;
    };

    /** Whether the server answers the page within a few seconds (a hostile request may hold it
        for up to 1.5 s). */
    bool serverAnswers (int port)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            Client client (port);
            client.send (request (port, "/obs"));
            std::string response;
            for (int i = 0; i < 40 && ! client.closed; ++i)
                response += client.receive (100);
            if (response.rfind ("HTTP/1.1 200 OK", 0) == 0)
                return true;
        }
        return false;
    }

    /** One hostile behaviour, chosen by number; each lasts one to three seconds. */
    void misbehave (int incident, int port)
    {
        switch (incident)
        {
            case 0:
            {
                Client silent (port);
                std::this_thread::sleep_for (std::chrono::seconds (2));
                break;
            }
            case 1:
            {
                Client slow (port);
                for (const auto byte : request (port, "/obs"))
                {
                    slow.send (std::string (1, byte));
                    std::this_thread::sleep_for (std::chrono::milliseconds (15));
                }
                slow.receive (2000);
                break;
            }
            case 2:
            {
                Client junk (port);
                juce::Random random;
                std::string bytes (16384, '\0');
                for (auto& b : bytes)
                    b = (char) random.nextInt (256);
                junk.send (bytes);
                junk.receive (2000);
                break;
            }
            case 3:
            {
                std::vector<std::unique_ptr<Client>> crowd;
                for (int i = 0; i < 500; ++i)
                    crowd.push_back (std::make_unique<Client> (port));
                std::this_thread::sleep_for (std::chrono::seconds (1));
                break;
            }
            case 4:
            {
                Client stalled (port);
                stalled.send (request (port, "/obs-stream"));
                std::this_thread::sleep_for (std::chrono::seconds (3));
                break;
            }
            case 5:
            {
                for (int i = 0; i < 10; ++i)
                {
                    Client hopper (port);
                    hopper.send (request (port, "/obs-stream"));
                    hopper.receive (200);
                }
                break;
            }
            case 6:
            { // what a browser's preconnects and a slow local program do: idle and trickling connections
                std::vector<std::unique_ptr<Client>> idle;
                for (int i = 0; i < 6; ++i)
                    idle.push_back (std::make_unique<Client> (port));
                Client trickling (port);
                for (int i = 0; i < 15 && ! trickling.closed; ++i)
                {
                    trickling.send ("G");
                    trickling.receive (200);
                }
                break;
            }
            default:
            {
                Client half (port);
                half.send (request (port, "/feed.js"));
                ::shutdown (half.handle, SHUT_WR);
                for (int i = 0; i < 20 && ! half.closed; ++i)
                    half.receive (100);
                break;
            }
        }
    }

    long residentKilobytes()
    {
        const auto statm = juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), " ", "");
        return statm[1].getLargeIntValue() * (long) sysconf (_SC_PAGESIZE) / 1024;
    }

    int openFiles() { return juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories); }

    /** Time the hypervisor gave this machine's cores to others, summed over the cores. */
    double stolenSeconds()
    {
        // "cpu  user nice system idle iowait irq softirq steal ...": the double space would
        // otherwise count as an empty field.
        auto cpu = juce::StringArray::fromTokens (juce::File ("/proc/stat").loadFileAsString().upToFirstOccurrenceOf ("\n", false, false), " ", "");
        cpu.removeEmptyStrings();
        return cpu.size() > 8 ? (double) cpu[8].getLargeIntValue() / (double) sysconf (_SC_CLK_TCK) : 0.0;
    }

    /** The longest late waits, each with what the machine and the clients were doing then. */
    void reportLateWaits (std::vector<WellBehavedReader::Wait> waits, const SchedulingProbe& probe, const Timeline& timeline, double start)
    {
        const auto whileNotRun = std::count_if (waits.begin(), waits.end(), [&] (const auto& wait)
            { return probe.longestStallDuring (wait.from, wait.to) > 0.0; });

        std::cout << "late waits (over the server's 15 ms step plus 20 ms): " << waits.size() << ", of which " << whileNotRun
                  << " overlap a time the probe thread was not run for " << SchedulingProbe::stallThresholdMs
                  << " ms or more (" << probe.stallCount() << " such times, the longest "
                  << juce::String (probe.longestStall(), 1) << " ms)\n";

        std::sort (waits.begin(), waits.end(), [] (const auto& a, const auto& b)
            { return a.to - a.from > b.to - b.from; });

        for (size_t i = 0; i < std::min<size_t> (waits.size(), 12); ++i)
        {
            const auto& wait = waits[i];
            std::cout << "  " << juce::String (wait.to - wait.from, 1) << " ms at " << juce::String ((wait.from - start) / 1000.0, 2)
                      << " s; probe not run for "
                      << juce::String (probe.longestStallDuring (wait.from, wait.to), 1) << " ms; during: "
                      << timeline.during (wait.from, wait.to) << "\n";
        }
    }
}

int runSoak (const juce::File& bundle, double seconds, bool hostileClients)
{
    auto loaded = PluginHost::load (bundle, 48000.0, blockSize);
    if (! loaded)
    {
        std::cerr << "lumo-host: " << loaded.error << std::endl;
        return 1;
    }

    auto& plugin = *loaded.instance;
    plugin.setBusesLayout (PluginHost::makeLayout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled()));
    plugin.prepareToPlay (48000.0, blockSize);
    const int port = PluginHost::describeServers (bundle)[0]["port"];
    if (port == 0)
    {
        std::cerr << "lumo-host: the plug-in did not start its server" << std::endl;
        return 1;
    }

    // Made once: 32 MB made again at every re-preparation faults in fresh pages while the
    // audio plays, which a DAW does not do and which delays every thread of the process.
    const auto ramp = LoopedSignal::indexRamp();
    SchedulingProbe probe;
    Timeline timeline;
    auto player = std::make_unique<RealTimePlayer> (plugin, 48000.0, blockSize, ramp, std::nullopt);
    player->start();
    WellBehavedReader reader (port);

    // Counted before the hostile clients start, so that none of their sockets is open yet and
    // a leak cannot hide behind a crowd that happened to be connected at the first count.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (3000);
    const auto memoryAtStart = residentKilobytes();
    const auto filesAtStart = openFiles();
    const auto stolenAtStart = stolenSeconds();

    std::atomic<bool> stopChaos { false };
    std::atomic<int> incidents { 0 }, unanswered { 0 };
    std::thread chaos ([&]
        {
        juce::Random random;
        while (! stopChaos)
        {
            auto from = juce::Time::getMillisecondCounterHiRes();
            if (hostileClients)
            {
                const auto incident = random.nextInt (8);
                misbehave (incident, port);
                timeline.add (from, juce::Time::getMillisecondCounterHiRes(), incidentNames[incident]);
                ++incidents;
            }
            else
            {
                std::this_thread::sleep_for (std::chrono::seconds (2));
            }

            from = juce::Time::getMillisecondCounterHiRes();
            if (! serverAnswers (port))
                ++unanswered;
            timeline.add (from, juce::Time::getMillisecondCounterHiRes(), "page request");
        } });

    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::Random random;
    int preparations = 0, stateLoads = 0;

    while (juce::Time::getMillisecondCounterHiRes() - start < seconds * 1000.0)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2000 + random.nextInt (3000));

        // As a DAW does: audio stops, the plug-in is prepared again, audio restarts.
        const auto rate = sampleRates[random.nextInt (4)];
        const auto pausedAt = juce::Time::getMillisecondCounterHiRes();
        reader.hostPauses();
        player.reset();
        plugin.releaseResources();
        plugin.prepareToPlay (rate, blockSize);
        player = std::make_unique<RealTimePlayer> (plugin, rate, blockSize, ramp, std::nullopt);
        player->start();
        reader.hostResumed();
        const auto resumedAt = juce::Time::getMillisecondCounterHiRes();
        timeline.add (pausedAt, resumedAt, "re-preparation");
        ++preparations;

        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        plugin.setStateInformation (state.getData(), (int) state.getSize());
        timeline.add (resumedAt, juce::Time::getMillisecondCounterHiRes(), "state save and load");
        ++stateLoads;
    }

    stopChaos = true;
    chaos.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (3000);
    const auto memoryAtEnd = residentKilobytes();
    const auto filesAtEnd = openFiles();
    const auto answered = serverAnswers (port);

    std::cout << "soak of " << seconds << " s from the monotonic clock's " << juce::String (start / 1000.0, 3) << " s: crashes 0\n"
              << "resident memory: " << memoryAtStart << " KiB at start, " << memoryAtEnd << " KiB at end\n"
              << "open files: " << filesAtStart << " at start, " << filesAtEnd << " at end\n"
              << "incidents: " << incidents << ", after which the server did not answer: " << unanswered
              << "; answering at the end: " << (answered ? "yes" : "no") << "\n"
              << "re-preparations: " << preparations << ", state save and load: " << stateLoads << "\n"
              << "well-behaved reader: " << reader.frames << " frames over " << reader.connections
              << " connections, out of order: " << reader.outOfOrder
              << "; longest wait between arrivals " << juce::String (reader.longestGapMs.load(), 1)
              << " ms, waits over 20 ms: " << reader.gapsOver20Ms << "; across the host's re-preparations, longest wait " << juce::String (reader.longestPauseGapMs.load(), 1) << " ms\n"
              << "time stolen by the hypervisor: " << juce::String (stolenSeconds() - stolenAtStart, 2) << " s over all cores\n";
    reportLateWaits (reader.takeLateWaits(), probe, timeline, start);
    std::cout << std::flush;

    player.reset();
    plugin.releaseResources();
    const auto healthy = unanswered == 0 && answered && reader.outOfOrder == 0 && filesAtEnd <= filesAtStart;
    return healthy ? 0 : 2;
}

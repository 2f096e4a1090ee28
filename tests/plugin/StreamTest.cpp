// The audio stream to OBS, read by a real client on 127.0.0.1 from the built VST3.
#include "support/HostedLumo.h"
#include "support/TestSocket.h"
#include "dsp/GainLaw.h"
#include "dsp/ParameterTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

using namespace lumo::dsp;

namespace
{
    constexpr int blockSize = 256;

    /** A programme that differs on every sample and channel, so a gap or a swap shows. */
    float programmeSample (int channel, juce::int64 n)
    {
        const auto phase = (double) n * (channel == 0 ? 0.013 : 0.029);
        return (float) (0.8 * std::sin (phase) * std::cos ((double) n * 0.0007));
    }

    float oldAudio (int, juce::int64) { return 0.5f; }

    std::string streamRequest (int port)
    {
        return httpGet ("/obs-stream", "127.0.0.1:" + std::to_string (port));
    }

    /** Opens a stream and returns its 16-byte stream header, or nothing when the response
        did not start with the exact header text. */
    std::string openStream (TestSocket& client, int port)
    {
        client.send (streamRequest (port));
        const auto headers = client.receiveExactly (streamResponseHeader().size() + 16, 3000);

        if (headers.size() != streamResponseHeader().size() + 16 || streamTokenIn (headers).empty())
            return {};

        return headers.substr (streamResponseHeader().size());
    }

    std::uint32_t littleEndianAt (const std::string& bytes, size_t offset)
    {
        std::uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i)
            value |= (std::uint32_t) (unsigned char) bytes[offset + i] << (8 * i);
        return value;
    }

    /** Reads a stream on a thread of its own, as fast as it can or with a pause between reads. */
    class StreamReader
    {
    public:
        StreamReader (TestSocket& socketToRead, int pauseMs = 0)
            : socket (socketToRead),
              thread ([this, pauseMs]
                  {
                  while (! stop && ! socket.isClosedByPeer())
                  {
                      const auto bytes = socket.receiveSome (20, 4096);
                      const std::lock_guard<std::mutex> lock (mutex);
                      received += bytes;
                      if (pauseMs > 0 && ! bytes.empty())
                          std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));
                  } })
        {
        }

        ~StreamReader()
        {
            stop = true;
            thread.join();
        }

        /** Waits until count bytes arrived, the peer closed, or the time ran out. */
        std::string waitFor (size_t count, int timeoutMs)
        {
            for (int waited = 0; waited < timeoutMs; waited += 10)
            {
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    if (received.size() >= count || socket.isClosedByPeer())
                        return received;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }

            const std::lock_guard<std::mutex> lock (mutex);
            return received;
        }

    private:
        TestSocket& socket;
        std::atomic<bool> stop { false };
        std::mutex mutex;
        std::string received;
        std::thread thread;
    };

    class Stream : public testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (lumo.isLoaded());
            port = HostedLumo::firstPort();
            ASSERT_EQ (port, 47100);

            // Programme at -10 dB, master at mid-travel; then enough audio for the 20 ms ramps to settle.
            lumo.setParameter ("Program", 0.25f);
            lumo.setParameter ("Master", 0.5f);
            for (int block = 0; block < 20; ++block)
                lumo.process (oldAudio);
        }

        /** The mix the plug-in must send for programme sample n: master × (mic gain × mic +
            programme gain × dim × programme), with talkback off (no microphone, dim 1). */
        static float expectedMix (int channel, juce::int64 n)
        {
            static const auto programmeGain = dbToGain (-10.0f, params::programme.floorDb);
            static const auto masterGain = dbToGain (normalisedToMaster (0.5f), params::master.floorDb);
            const auto micGain = 0.0f, mic = 0.0f, dim = 1.0f;
            return masterGain * (micGain * mic + programmeGain * dim * programmeSample (channel, n));
        }

        /** Checks frames bit for bit against the mix of the programme from sample `first`. */
        static void expectFramesFrom (const std::string& bytes, juce::int64 first)
        {
            ASSERT_EQ (bytes.size() % 8, 0u);
            for (size_t frame = 0; frame < bytes.size() / 8; ++frame)
                for (int channel = 0; channel < 2; ++channel)
                {
                    float value;
                    std::memcpy (&value, bytes.data() + frame * 8 + (size_t) channel * 4, 4);
                    const auto expected = expectedMix (channel, first + (juce::int64) frame);
                    ASSERT_EQ (0, std::memcmp (&value, &expected, 4))
                        << "frame " << frame << " channel " << channel << ": " << value << " instead of " << expected;
                }
        }

        /** Feeds the known programme from sample 0 of its own count, pausing now and then so a
            client that keeps up is never more than a few blocks behind. */
        juce::int64 feedKnownProgramme (int blocks, int pauseEveryBlocks = 8)
        {
            for (int block = 0; block < blocks; ++block)
            {
                lumo.process ([this] (int channel, juce::int64 n)
                    { return programmeSample (channel, n - knownStart); });
                if (pauseEveryBlocks > 0 && block % pauseEveryBlocks == 0)
                    juce::Thread::sleep (1);
            }
            return (juce::int64) blocks * blockSize;
        }

        HostedLumo lumo { 48000.0, blockSize };
        int port = 0;
        juce::int64 knownStart = 0;
    };

    TEST_F (Stream, SendsTheHeadersThenEveryFrameOfTheMixInOrder)
    {
        TestSocket client (port);
        const auto header = openStream (client, port);
        ASSERT_EQ (header, std::string ("MXL1\x80\xBB\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00", 16));

        StreamReader reader (client);
        knownStart = lumo.samplesRun;
        const auto frames = feedKnownProgramme (300);

        const auto bytes = reader.waitFor ((size_t) frames * 8, 5000);
        ASSERT_EQ (bytes.size(), (size_t) frames * 8) << "no gap, nothing from before the request";
        expectFramesFrom (bytes, 0);
        EXPECT_TRUE (HostedLumo::servers()[0]["streaming"]);
    }

    TEST_F (Stream, ABacklogAfterASlowRequestIsSentWithoutEndingTheStream)
    {
        TestSocket client (port, 4096);
        ASSERT_FALSE (openStream (client, port).empty());
        StreamReader reader (client, 2);

        // A page reload that holds the server for its whole time limit.
        TestSocket slowRequest (port);
        slowRequest.send ("GET /obs HTTP/1.1\r\n");
        juce::Thread::sleep (100);

        knownStart = lumo.samplesRun;
        const auto frames = feedKnownProgramme (225, 0); // 1.2 s of audio at once

        const auto bytes = reader.waitFor ((size_t) frames * 8, 15000);
        EXPECT_FALSE (client.isClosedByPeer());
        ASSERT_EQ (bytes.size(), (size_t) frames * 8);
        expectFramesFrom (bytes, 0);
    }

    TEST_F (Stream, EveryFrameArrivesWhileOtherConnectionsIdleTrickleOrFlood)
    {
        TestSocket client (port);
        ASSERT_FALSE (openStream (client, port).empty());
        StreamReader reader (client);
        knownStart = lumo.samplesRun;

        // Six idle connections would hold a server that waited on each for its time limit for
        // nine seconds, more than the ring's four: audio would be lost.
        std::vector<std::unique_ptr<TestSocket>> idle;
        for (int i = 0; i < 6; ++i)
            idle.push_back (std::make_unique<TestSocket> (port));
        TestSocket oversized (port);
        oversized.send ("GET /obs HTTP/1.1\r\nX-Filler: " + std::string (20000, 'a'));
        TestSocket trickling (port);
        const auto trickleStart = juce::Time::getMillisecondCounter();
        juce::uint32 trickleClosedAfter = 0;

        juce::int64 frames = 0;
        for (int step = 0; step < 12; ++step)
        {
            trickling.send ("G");
            frames += feedKnownProgramme (225, 0); // 1.2 s of audio every 200 ms
            juce::Thread::sleep (200);

            if (trickleClosedAfter == 0 && (trickling.receiveSome (0), trickling.isClosedByPeer()))
                trickleClosedAfter = juce::Time::getMillisecondCounter() - trickleStart;
        }

        const auto bytes = reader.waitFor ((size_t) frames * 8, 15000);
        EXPECT_FALSE (client.isClosedByPeer());
        ASSERT_EQ (bytes.size(), (size_t) frames * 8) << "every frame";
        expectFramesFrom (bytes, 0);

        trickling.receiveUntilClosed (5000);
        EXPECT_TRUE (trickling.isClosedByPeer());
        if (trickleClosedAfter != 0)
        {
            EXPECT_GE (trickleClosedAfter, 1400u) << "a byte every 200 ms does not extend the time limit, nor shorten it";
        }
    }

    TEST_F (Stream, AReaderThatStopsIsDroppedAfterTwoSecondsHoweverFastTheServerLoops)
    {
        TestSocket client (port, 4096);
        ASSERT_FALSE (openStream (client, port).empty());

        // Enough audio to fill every buffer between the server and the reader, which never reads.
        // The stall cannot begin before this audio does.
        const auto start = juce::Time::getMillisecondCounter();
        for (int round = 0; round < 60; ++round)
        {
            feedKnownProgramme (100, 0);
            juce::Thread::sleep (10);
        }
        ASSERT_TRUE (HostedLumo::servers()[0]["streaming"]);

        // Requests as fast as they are answered make the server's loop turn far faster than
        // its usual 5 ms: the rule must still mean two seconds.
        std::atomic<bool> flooding { true };
        std::atomic<int> answered { 0 };
        std::thread flood ([&]
            {
            while (flooding)
            {
                TestSocket request (port);
                request.send (httpGet ("/favicon.ico", "127.0.0.1:" + std::to_string (port)));
                if (! request.receiveUntilClosed (2000).empty())
                    ++answered;
            } });

        while (HostedLumo::servers()[0]["streaming"] && juce::Time::getMillisecondCounter() - start < 10000)
            feedKnownProgramme (4, 0);
        const auto droppedAfter = juce::Time::getMillisecondCounter() - start;
        flooding = false;
        flood.join();

        EXPECT_FALSE (HostedLumo::servers()[0]["streaming"]) << "dropped in the end";
        EXPECT_GT (answered.load(), 0);
        EXPECT_GE (droppedAfter, 2000u) << answered.load() << " requests answered meanwhile";
    }

    TEST_F (Stream, WithoutAudioBlocksTheStreamStaysOpenAndSilent)
    {
        TestSocket client (port);
        ASSERT_FALSE (openStream (client, port).empty());
        EXPECT_EQ (client.receiveSome (600), "");
        EXPECT_FALSE (client.isClosedByPeer());
    }

    TEST_F (Stream, TheHostsBypassSendsNothingAndLeavesTheTrackAlone)
    {
        TestSocket client (port);
        ASSERT_FALSE (openStream (client, port).empty());
        StreamReader reader (client);

        lumo.setParameter ("Bypass", 1.0f);
        feedKnownProgramme (40);
        EXPECT_EQ (reader.waitFor (1, 300), "");

        lumo.setParameter ("Bypass", 0.0f);
        feedKnownProgramme (4);
        EXPECT_FALSE (reader.waitFor (1, 5000).empty()) << "the stream resumes after the bypass";
    }

    /** Asks for the stream with a claim and reads the answer's first bytes: the stream's header
        line, or a refusal's whole answer. */
    std::string askForStream (TestSocket& client, int port, const char* claim)
    {
        client.send (httpGet (std::string ("/obs-stream") + claim, "127.0.0.1:" + std::to_string (port)));
        const auto status = client.receiveExactly (12, 3000);
        if (status == "HTTP/1.1 200")
            return status + client.receiveExactly (streamResponseHeader().size() + 16 - 12, 3000);
        return status + client.receiveResponse (3000);
    }

    bool isRefusal (const std::string& answer)
    {
        return answer.rfind ("HTTP/1.1 409 Conflict\r\n", 0) == 0 && answer.find ("\r\n\r\nAnother page plays this mix") != std::string::npos;
    }

    // Two pages on one address (a source duplicated into another scene, a tab opened to check the
    // address): the one that plays keeps its audio, the other is told why it waits.
    TEST_F (Stream, APlayingPageKeepsItsAudioWhileAnotherAsksAgainAndAgain)
    {
        TestSocket first (port);
        ASSERT_FALSE (openStream (first, port).empty());
        StreamReader reader (first);
        knownStart = lumo.samplesRun;

        juce::int64 frames = 0;
        auto refusals = 0;
        for (int ask = 0; ask < 15; ++ask)
        {
            TestSocket second (port);
            refusals += isRefusal (askForStream (second, port, "")) ? 1 : 0;
            frames += feedKnownProgramme (20);
            juce::Thread::sleep (50);
        }

        EXPECT_EQ (refusals, 15);
        const auto bytes = reader.waitFor ((size_t) frames * 8, 5000);
        EXPECT_FALSE (first.isClosedByPeer());
        ASSERT_EQ (bytes.size(), (size_t) frames * 8) << "every frame to the page that plays";
        expectFramesFrom (bytes, 0);
    }

    TEST_F (Stream, AReloadedPageGetsTheStreamBackAtOnce)
    {
        {
            TestSocket before (port);
            ASSERT_FALSE (openStream (before, port).empty());
            feedKnownProgramme (4);
        } // the old page's connection closes as the page reloads

        TestSocket after (port);
        EXPECT_FALSE (openStream (after, port).empty());
    }

    TEST_F (Stream, AReaderThatStopsReadingGivesWayToAnotherPage)
    {
        TestSocket stopped (port, 4096);
        ASSERT_FALSE (openStream (stopped, port).empty());

        // Enough audio to fill every buffer between the server and the reader, which never reads:
        // from then on it takes no audio.
        for (int round = 0; round < 60; ++round)
        {
            feedKnownProgramme (100, 0);
            juce::Thread::sleep (10);
        }

        const auto start = juce::Time::getMillisecondCounter();
        std::string answer;
        while (juce::Time::getMillisecondCounter() - start < 10000)
        {
            feedKnownProgramme (10, 0);
            TestSocket next (port);
            answer = askForStream (next, port, "");
            if (! isRefusal (answer))
                break;
            juce::Thread::sleep (20);
        }
        const auto tookOverAfter = juce::Time::getMillisecondCounter() - start;

        EXPECT_EQ (answer.rfind ("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
        EXPECT_LT (tookOverAfter, 2000u) << "a second without audio taken, once the buffers are full";
        stopped.receiveUntilClosed (1000);
        EXPECT_TRUE (stopped.isClosedByPeer());
    }

    // Pages that say they can wait ("X-Lumo-Page: 2") have their request held while another page
    // plays, and take the stream the moment it is free: no waiting page waits out a pause.
    struct HeldPage
    {
        HeldPage (int port, const std::string& claim)
            : socket (port)
        {
            socket.send (httpGet ("/obs-stream?page=" + claim, "127.0.0.1:" + std::to_string (port), "X-Lumo-Page: 2\r\n"));
        }

        /** The answer's first line and headers, or nothing yet. */
        std::string answer (int timeoutMs)
        {
            received += socket.receiveSome (timeoutMs);
            return received.substr (0, received.find ("\r\n\r\n") == std::string::npos ? 0 : received.find ("\r\n\r\n"));
        }

        std::string tokenOf (int timeoutMs)
        {
            answer (timeoutMs);
            return streamTokenIn (received);
        }

        TestSocket socket;
        std::string received;
    };

    bool isStreamAnswer (const std::string& answer) { return answer.rfind ("HTTP/1.1 200 OK\r\n", 0) == 0; }

    TEST_F (Stream, AHeldPageTakesTheStreamTheMomentTheHolderGoes)
    {
        auto holder = std::make_unique<HeldPage> (port, "obs");
        ASSERT_TRUE (isStreamAnswer (holder->answer (3000)));
        HeldPage waiting (port, "obs");
        EXPECT_EQ (waiting.answer (500), "") << "held, not refused";

        holder.reset();
        const auto closedAt = juce::Time::getMillisecondCounter();
        std::string answer;
        while (answer.empty() && juce::Time::getMillisecondCounter() - closedAt < 3000)
            answer = waiting.answer (20);
        EXPECT_TRUE (isStreamAnswer (answer)) << answer;
        EXPECT_LT (juce::Time::getMillisecondCounter() - closedAt, 300u);
    }

    TEST_F (Stream, AHolderThatLeavesTheAirHandsTheStreamToAHeldPageOnAirAtOnce)
    {
        HeldPage outgoing (port, "onair");
        const auto token = outgoing.tokenOf (3000);
        ASSERT_EQ (token.size(), 16u);
        const auto report = [this, &token] (const char* onAir)
        {
            TestSocket client (port);
            client.send (httpGet ("/obs-report?stream=" + token + "&played=4800&underruns=0&skips=0&reserve=61&ppm=0&delay=68&context=running&rate=48000&path=ring&onair=" + onAir,
                "127.0.0.1:" + std::to_string (port)));
            return client.receiveResponse (3000).substr (0, 12);
        };
        EXPECT_EQ (report ("1"), "HTTP/1.1 204");

        HeldPage incoming (port, "onair");
        EXPECT_EQ (incoming.answer (500), "") << "among pages on air the one playing keeps it";
        EXPECT_EQ (report ("0"), "HTTP/1.1 204");
        EXPECT_TRUE (isStreamAnswer (incoming.answer (300)));
        outgoing.socket.receiveUntilClosed (1000);
        EXPECT_TRUE (outgoing.socket.isClosedByPeer());
    }

    // Its reports stopped: the page takes no audio, whatever the buffers between it and the
    // server still take in. Until its first report (the page builds its audio graph first) it
    // has longer.
    TEST_F (Stream, AHolderWhoseReportsStopGivesWayToAHeldPageWithinAboutTwoSeconds)
    {
        HeldPage silent (port, "obs");
        const auto token = silent.tokenOf (3000);
        ASSERT_EQ (token.size(), 16u);
        HeldPage waiting (port, "obs");
        EXPECT_EQ (waiting.answer (3000), "") << "before its first report the holder has longer";

        TestSocket report (port);
        report.send (httpGet ("/obs-report?stream=" + token + "&played=4800&underruns=0&skips=0&reserve=61&ppm=0&delay=68&context=running&rate=48000&path=ring&onair=unknown",
            "127.0.0.1:" + std::to_string (port)));
        ASSERT_EQ (report.receiveResponse (3000).substr (0, 12), "HTTP/1.1 204");
        const auto reportedAt = juce::Time::getMillisecondCounter();

        std::string answer;
        while (answer.empty() && juce::Time::getMillisecondCounter() - reportedAt < 6000)
        {
            feedKnownProgramme (4);
            answer = waiting.answer (20);
        }
        const auto after = juce::Time::getMillisecondCounter() - reportedAt;
        EXPECT_TRUE (isStreamAnswer (answer)) << answer;
        EXPECT_GE (after, 2000u);
        EXPECT_LT (after, 3500u);
    }

    TEST_F (Stream, TwoPagesAreHeldAtMostAndTheNextIsToldWhenToAskAgain)
    {
        HeldPage holder (port, "obs");
        ASSERT_TRUE (isStreamAnswer (holder.answer (3000)));
        HeldPage second (port, "obs"), third (port, "obs");
        EXPECT_EQ (second.answer (300) + third.answer (300), "");

        HeldPage fourth (port, "obs");
        const auto refusal = fourth.answer (3000);
        EXPECT_EQ (refusal.rfind ("HTTP/1.1 409 Conflict\r\n", 0), 0u) << refusal;
        EXPECT_NE (refusal.find ("\r\nX-Lumo-Retry-Ms: 3000\r\n"), std::string::npos) << refusal;

        // A page on air takes the stream itself from a holder that is not.
        HeldPage onAir (port, "onair");
        EXPECT_TRUE (isStreamAnswer (onAir.answer (3000))) << "a stronger claim takes the stream itself";
    }

    struct ClaimCase
    {
        const char* name;
        const char* playing;
        const char* asking;
        bool takesIt;
    };

    void PrintTo (const ClaimCase& c, std::ostream* out) { *out << c.name; }

    class StreamClaims : public Stream, public testing::WithParamInterface<ClaimCase>
    {};

    // The stream follows the scene on air: a page in OBS whose source is on air takes it from a
    // tab and from an OBS page off air; among equals the one that plays keeps it.
    TEST_P (StreamClaims, OnlyAStrongerClaimTakesTheStreamFromAPageThatPlays)
    {
        TestSocket playing (port);
        ASSERT_EQ (askForStream (playing, port, GetParam().playing).rfind ("HTTP/1.1 200 OK\r\n", 0), 0u);

        TestSocket asking (port);
        const auto answer = askForStream (asking, port, GetParam().asking);

        if (GetParam().takesIt)
        {
            EXPECT_EQ (answer.rfind ("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
            playing.receiveUntilClosed (2000);
            EXPECT_TRUE (playing.isClosedByPeer());
        }
        else
        {
            EXPECT_TRUE (isRefusal (answer)) << answer;
            feedKnownProgramme (4);
            EXPECT_FALSE (playing.receiveSome (3000).empty()) << "still playing";
        }
    }

    // One row a line.
    // clang-format off
    INSTANTIATE_TEST_SUITE_P (Claims, StreamClaims, testing::Values (
        ClaimCase { "TabAfterTab", "", "?page=tab", false },
        ClaimCase { "ObsAfterTab", "", "?page=obs", true },
        ClaimCase { "OnAirAfterTab", "?page=tab", "?page=onair", true },
        ClaimCase { "TabAfterObs", "?page=obs", "", false },
        ClaimCase { "ObsAfterObs", "?page=obs", "?page=obs", false },
        ClaimCase { "OnAirAfterObs", "?page=obs", "?page=onair", true },
        ClaimCase { "ObsAfterOnAir", "?page=onair", "?page=obs", false },
        ClaimCase { "OnAirAfterOnAir", "?page=onair", "?page=onair", false }),
        [] (const auto& testInfo) { return std::string (testInfo.param.name); });
    // clang-format on

    TEST_F (Stream, APeerThatClosesEndsTheStreamAtTheNextWrite)
    {
        {
            TestSocket client (port);
            ASSERT_FALSE (openStream (client, port).empty());
            feedKnownProgramme (4);
            EXPECT_TRUE (HostedLumo::servers()[0]["streaming"]);
        }

        // The server notices at its next write; audio keeps coming until it has.
        for (int attempt = 0; attempt < 500 && HostedLumo::servers()[0]["streaming"]; ++attempt)
        {
            feedKnownProgramme (4);
            juce::Thread::sleep (10);
        }
        EXPECT_FALSE (HostedLumo::servers()[0]["streaming"]);
    }

    struct ReaderCase
    {
        const char* name;
        void (*act) (TestSocket& reader);
        bool stillStreaming;
    };

    void PrintTo (const ReaderCase& c, std::ostream* out) { *out << c.name; }

    class StreamReaders : public Stream, public testing::WithParamInterface<ReaderCase>
    {};

    TEST_P (StreamReaders, AReaderThatGoesIsNoticedWithoutAnyAudio)
    {
        TestSocket reader (port);
        ASSERT_FALSE (openStream (reader, port).empty());
        feedKnownProgramme (4);
        EXPECT_FALSE (reader.receiveSome (3000).empty());
        ASSERT_TRUE (HostedLumo::servers()[0]["streaming"]);

        // The host stops here: no audio from now on, so no write can find the reader gone.
        GetParam().act (reader);

        auto streaming = true;
        for (int attempt = 0; attempt < 30 && streaming; ++attempt)
            streaming = HostedLumo::servers()[0]["streaming"];
        EXPECT_EQ (streaming, GetParam().stillStreaming);

        if (GetParam().stillStreaming)
        {
            feedKnownProgramme (4);
            EXPECT_FALSE (reader.receiveSome (3000).empty()) << "the stream goes on after the page's bytes";
        }
    }

    void closes (TestSocket& reader) { reader.close(); }
    void resets (TestSocket& reader) { reader.reset(); }
    void sendsBytes (TestSocket& reader) { reader.send (std::string (70000, 'x')); }

    INSTANTIATE_TEST_SUITE_P (Readers, StreamReaders,
        testing::Values (
            ReaderCase { "Closes", closes, false },
            ReaderCase { "Resets", resets, false },
            ReaderCase { "SendsBytes", sendsBytes, true }),
        [] (const auto& testInfo)
        { return std::string (testInfo.param.name); });

    // The page that holds the stream says how it plays; the description the window and tools read
    // follows it, and the reports of any other page change nothing.
    TEST_F (Stream, OnlyThePageThatHoldsTheStreamIsHeard)
    {
        TestSocket page (port);
        page.send (streamRequest (port));
        const auto token = streamTokenIn (page.receiveExactly (streamResponseHeader().size() + 16, 3000));
        ASSERT_EQ (token.size(), 16u);

        const auto report = [this] (const std::string& stream, int played, int underruns)
        {
            TestSocket client (port);
            client.send (httpGet ("/obs-report?stream=" + stream + "&played=" + std::to_string (played) + "&underruns=" + std::to_string (underruns)
                    + "&skips=0&reserve=61&ppm=-20&delay=68&context=running&rate=48000&path=ring&onair=unknown",
                "127.0.0.1:" + std::to_string (port)));
            return client.receiveResponse (3000).substr (0, 12);
        };
        const auto pageState = [] { return HostedLumo::servers()[0]["page"]; };

        EXPECT_EQ (report ("0000000000000000", 1000, 5), "HTTP/1.1 409");
        EXPECT_EQ (pageState()["state"].toString(), "starting") << "a report for another stream";

        feedKnownProgramme (20);
        EXPECT_EQ (report (token, 4800, 0), "HTTP/1.1 204");
        EXPECT_EQ (pageState()["state"].toString(), "playsInBrowser") << "a page that asked as a browser tab";
        EXPECT_EQ ((int) pageState()["delayMs"], 68);

        EXPECT_EQ (report (token, 9600, 1), "HTTP/1.1 204");
        EXPECT_EQ ((int) pageState()["cuts"], 1);
        EXPECT_EQ (report ("ffffffffffffffff", 14400, 9), "HTTP/1.1 409");
        EXPECT_EQ ((int) pageState()["cuts"], 1) << "another page's count changes nothing";

        page.close();
        for (int attempt = 0; attempt < 50 && pageState()["state"].toString() != "none"; ++attempt)
            feedKnownProgramme (4);
        EXPECT_EQ (pageState()["state"].toString(), "none");
        EXPECT_EQ ((int) pageState()["cuts"], 1) << "still shown once the page has gone";
    }

    // A host prepares again for a new block size or when its audio settings are opened: OBS's
    // audio pauses for the gap and goes on, on the same connection.
    TEST_F (Stream, APreparationAtTheSameRateKeepsTheStreamAndItsAudioGoesOn)
    {
        constexpr size_t blockBytes = (size_t) blockSize * 8;
        TestSocket client (port);
        ASSERT_FALSE (openStream (client, port).empty());
        StreamReader reader (client);
        for (int block = 0; block < 8; ++block)
            lumo.process (programmeSample);
        const auto before = reader.waitFor (8 * blockBytes, 2000).size();
        ASSERT_GE (before, 8 * blockBytes);

        lumo.prepare (48000.0);
        for (int block = 0; block < 8; ++block)
            lumo.process (programmeSample);

        EXPECT_GE (reader.waitFor (before + 8 * blockBytes, 2000).size(), before + 8 * blockBytes) << "audio after the gap";
        EXPECT_FALSE (client.isClosedByPeer()) << "the same connection";
    }

    struct RateCase
    {
        double rate;
        std::uint32_t inHeader;
    };

    void PrintTo (const RateCase& c, std::ostream* out) { *out << c.rate; }

    class StreamRates : public Stream, public testing::WithParamInterface<RateCase>
    {};

    TEST_P (StreamRates, PreparationAtANewRateEndsTheStreamAndTheNextOneCarriesTheRate)
    {
        TestSocket old (port);
        ASSERT_FALSE (openStream (old, port).empty());

        lumo.prepare (GetParam().rate);
        old.receiveUntilClosed (2000);
        EXPECT_TRUE (old.isClosedByPeer()) << "a preparation at a new rate ends the stream, without any audio";

        TestSocket client (port);
        const auto header = openStream (client, port);
        ASSERT_EQ (header.size(), 16u);
        EXPECT_EQ (header.substr (0, 4), "MXL1");
        EXPECT_EQ (littleEndianAt (header, 4), GetParam().inHeader);
        EXPECT_EQ (littleEndianAt (header, 8), 2u);
        EXPECT_EQ (littleEndianAt (header, 12), 0u);
    }

    // One row a line.
    // clang-format off
    INSTANTIATE_TEST_SUITE_P (Rates, StreamRates, testing::Values (
        RateCase { 32000.0, 32000 },
        RateCase { 44100.0, 44100 },
        RateCase { 44100.5, 44101 },
        RateCase { 44100.4, 44100 },
        RateCase { 96000.0, 96000 }));
    // clang-format on
}

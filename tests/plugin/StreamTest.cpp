// The audio stream to OBS, read by a real client on 127.0.0.1 from the built VST3.
#include "support/HostedLumo.h"
#include "support/TestSocket.h"
#include "processor/GainLaw.h"
#include "processor/ParameterTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

using namespace lumo::processor;

namespace
{
    constexpr int blockSize = 256;

    /** A programme that differs on every sample and channel, so a gap or a swap shows. */
    float programSample (int channel, juce::int64 n)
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

        if (headers.size() != streamResponseHeader().size() + 16 || headers.compare (0, streamResponseHeader().size(), streamResponseHeader()) != 0)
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

            // Program at -10 dB, master at mid-travel; then enough audio for the 20 ms ramps to settle.
            lumo.setParameter ("Program", 0.25f);
            lumo.setParameter ("Master", 0.5f);
            for (int block = 0; block < 20; ++block)
                lumo.process (oldAudio);
        }

        /** The mix the plug-in must send for programme sample n: master × (mic gain × mic +
            program gain × dim × program), with talkback off (no microphone, dim 1). */
        static float expectedMix (int channel, juce::int64 n)
        {
            static const auto programGain = dbToGain (-10.0f, params::program.floorDb);
            static const auto masterGain = dbToGain (normalisedToMaster (0.5f), params::master.floorDb);
            const auto micGain = 0.0f, mic = 0.0f, dim = 1.0f;
            return masterGain * (micGain * mic + programGain * dim * programSample (channel, n));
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
        juce::int64 feedKnownProgram (int blocks, int pauseEveryBlocks = 8)
        {
            for (int block = 0; block < blocks; ++block)
            {
                lumo.process ([this] (int channel, juce::int64 n)
                    { return programSample (channel, n - knownStart); });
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
        const auto frames = feedKnownProgram (300);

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
        const auto frames = feedKnownProgram (225, 0); // 1.2 s of audio at once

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
            frames += feedKnownProgram (225, 0); // 1.2 s of audio every 200 ms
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
            feedKnownProgram (100, 0);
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
            feedKnownProgram (4, 0);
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
        feedKnownProgram (40);
        EXPECT_EQ (reader.waitFor (1, 300), "");

        lumo.setParameter ("Bypass", 0.0f);
        feedKnownProgram (4);
        EXPECT_FALSE (reader.waitFor (1, 5000).empty()) << "the stream resumes after the bypass";
    }

    TEST_F (Stream, TheNewestRequestWins)
    {
        TestSocket first (port);
        ASSERT_FALSE (openStream (first, port).empty());

        TestSocket second (port);
        ASSERT_FALSE (openStream (second, port).empty());

        first.receiveUntilClosed (2000);
        EXPECT_TRUE (first.isClosedByPeer());

        StreamReader reader (second);
        knownStart = lumo.samplesRun;
        const auto frames = feedKnownProgram (20);
        expectFramesFrom (reader.waitFor ((size_t) frames * 8, 3000), 0);
    }

    TEST_F (Stream, APeerThatClosesEndsTheStreamAtTheNextWrite)
    {
        {
            TestSocket client (port);
            ASSERT_FALSE (openStream (client, port).empty());
            feedKnownProgram (4);
            EXPECT_TRUE (HostedLumo::servers()[0]["streaming"]);
        }

        // The server notices at its next write; audio keeps coming until it has.
        for (int attempt = 0; attempt < 500 && HostedLumo::servers()[0]["streaming"]; ++attempt)
        {
            feedKnownProgram (4);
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
        feedKnownProgram (4);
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
            feedKnownProgram (4);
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

    struct RateCase
    {
        double rate;
        std::uint32_t inHeader;
    };

    void PrintTo (const RateCase& c, std::ostream* out) { *out << c.rate; }

    class StreamRates : public Stream, public testing::WithParamInterface<RateCase>
    {};

    TEST_P (StreamRates, PreparationEndsTheStreamAndTheNextOneCarriesTheRate)
    {
        TestSocket old (port);
        ASSERT_FALSE (openStream (old, port).empty());

        lumo.prepare (GetParam().rate);
        old.receiveUntilClosed (2000);
        EXPECT_TRUE (old.isClosedByPeer()) << "a new preparation ends the stream, without any audio";

        TestSocket client (port);
        const auto header = openStream (client, port);
        ASSERT_EQ (header.size(), 16u);
        EXPECT_EQ (header.substr (0, 4), "MXL1");
        EXPECT_EQ (littleEndianAt (header, 4), GetParam().inHeader);
        EXPECT_EQ (littleEndianAt (header, 8), 2u);
        EXPECT_EQ (littleEndianAt (header, 12), 0u);
    }

    INSTANTIATE_TEST_SUITE_P (Rates, StreamRates, testing::Values (RateCase { 48000.0, 48000 }, RateCase { 44100.0, 44100 }, RateCase { 44100.5, 44101 }, RateCase { 44100.4, 44100 }, RateCase { 96000.0, 96000 }));
}

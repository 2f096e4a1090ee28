// Measures the server's cost and the transport latency of the stream, in real time:
//   1. the server thread's CPU and wake-ups per second while idle (no client);
//   2. the same while streaming to a reading client on 127.0.0.1;
//   3. meanwhile, the latency from the moment a block is written into the ring to the moment
//      its last byte reaches the client (median and 99th percentile).
// Usage: lumo_stream_measure [idle seconds (30)] [streaming seconds (60)]
#include "support/TemporarySettingsHome.h"
#include "support/TestSocket.h"
#include "support/ThreadActivity.h"
#include "plugin/LumoProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>
#include <time.h>

using namespace lumo::plugin;

namespace
{
    using Clock = std::chrono::steady_clock;
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    /** CPU seconds used so far by one thread of this process. Linux's per-thread CPU clock of a
        thread id (the kernel's CPUCLOCK_SCHED encoding) has nanosecond resolution, unlike the
        10 ms ticks of /proc's stat. */
    double threadCpuSeconds (pid_t tid)
    {
        const auto clock = (clockid_t) ((~(unsigned) tid << 3) | 6u);
        timespec used {};
        return clock_gettime (clock, &used) == 0 ? (double) used.tv_sec + (double) used.tv_nsec * 1.0e-9 : 0.0;
    }

    /** Each frame carries its own index, exactly (24-bit mantissa), on both channels. */
    float code (juce::int64 frame) { return (float) (frame & 0xffffff) * (1.0f / 16777216.0f); }

    struct Writer
    {
        LumoProcessor& processor;
        std::vector<Clock::time_point> writtenAt;
        std::atomic<bool> stop { false };

        void run (double seconds)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSize / sampleRate));
            const auto blocks = (size_t) (seconds * sampleRate / blockSize);
            writtenAt.reserve (blocks);
            auto due = Clock::now();

            for (size_t block = 0; block < blocks && ! stop; ++block)
            {
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (channel, i, code ((juce::int64) (block * blockSize) + i));

                processor.processBlock (buffer, midi);
                writtenAt.push_back (Clock::now());
                due += period;
                std::this_thread::sleep_until (due);
            }
        }
    };

    double percentile (std::vector<double> values, double p)
    {
        if (values.empty())
            return 0.0;
        std::sort (values.begin(), values.end());
        return values[(size_t) std::min ((double) values.size() - 1, p * (double) values.size())];
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto idleSeconds = argc > 1 ? std::atof (argv[1]) : 30.0;
    const auto streamSeconds = argc > 2 ? std::atof (argv[2]) : 60.0;

    TemporarySettingsHome home;
    LumoProcessor processor;

    // The server thread is the one that preparing the processor starts.
    const auto threadsBefore = ThreadActivity::threadIds();
    processor.prepareToPlay (sampleRate, blockSize);
    const auto started = ThreadActivity::threadsStartedSince (threadsBefore);
    const auto server = started.empty() ? 0 : (pid_t) started.front();

    const auto port = processor.getServerHost().getUrl().fromLastOccurrenceOf (":", false, false).getIntValue();
    if (port == 0)
    {
        std::cerr << "no server: " << lumo::server::ServerProblem::nameOf (processor.getServerHost().getProblem().kind) << std::endl;
        return 1;
    }

    const auto idleStart = threadCpuSeconds (server);
    const auto idleWakeUpsStart = ThreadActivity::wakeUpsOf (server);
    std::this_thread::sleep_for (std::chrono::duration<double> (idleSeconds));
    const auto idleShare = (threadCpuSeconds (server) - idleStart) / idleSeconds;
    const auto idleWakeUps = (double) (ThreadActivity::wakeUpsOf (server) - idleWakeUpsStart) / idleSeconds;

    TestSocket client (port);
    client.send (httpGet ("/obs-stream", "127.0.0.1:" + std::to_string (port)));
    const auto headers = client.receiveExactly (streamResponseHeader().size() + 16, 3000);
    if (headers.size() != streamResponseHeader().size() + 16)
    {
        std::cerr << "the stream did not open" << std::endl;
        return 1;
    }

    Writer writer { processor, {} };
    const auto streamStart = threadCpuSeconds (server);
    const auto streamWakeUpsStart = ThreadActivity::wakeUpsOf (server);
    std::thread writing ([&]
        { writer.run (streamSeconds); });

    // The reader: the arrival time of every block's last frame.
    std::vector<Clock::time_point> arrivedAt;
    std::string pending;
    juce::int64 frames = 0;
    while (! client.isClosedByPeer() && frames < (juce::int64) (streamSeconds * sampleRate) - 2 * blockSize)
    {
        auto bytes = client.receiveSome (200);
        if (bytes.empty())
        {
            if (writer.writtenAt.size() * blockSize >= (size_t) (streamSeconds * sampleRate) - blockSize)
                break;
            continue;
        }
        const auto now = Clock::now();
        pending += bytes;

        for (; pending.size() >= 8; pending.erase (0, 8), ++frames)
        {
            float left;
            std::memcpy (&left, pending.data(), 4);
            if (! juce::exactlyEqual (left, code (frames)))
            {
                std::cerr << "frame " << frames << " is not the one written (gap or reorder)" << std::endl;
                return 1;
            }
            if ((frames + 1) % blockSize == 0)
                arrivedAt.push_back (now);
        }
    }

    writer.stop = true;
    writing.join();
    const auto streamShare = (threadCpuSeconds (server) - streamStart) / streamSeconds;
    const auto streamWakeUps = (double) (ThreadActivity::wakeUpsOf (server) - streamWakeUpsStart) / streamSeconds;

    std::vector<double> latencies;
    for (size_t block = 0; block < std::min (arrivedAt.size(), writer.writtenAt.size()); ++block)
        latencies.push_back (std::chrono::duration<double, std::milli> (arrivedAt[block] - writer.writtenAt[block]).count());

    std::cout << "server CPU idle:      " << idleShare * 100.0 << " % of one core, " << idleWakeUps
              << " wake-ups per second over " << idleSeconds << " s\n"
              << "server CPU streaming: " << streamShare * 100.0 << " % of one core, " << streamWakeUps
              << " wake-ups per second over " << streamSeconds << " s\n"
              << "transport latency:    median " << percentile (latencies, 0.5) << " ms, 99th percentile "
              << percentile (latencies, 0.99) << " ms, max " << percentile (latencies, 1.0) << " ms over "
              << latencies.size() << " blocks of " << blockSize << " frames\n";
    return 0;
}

// The main job as a user runs it: `lumo-host play` with the built VST3, in real time, in a
// separate process, served to a real client on 127.0.0.1.
#include "support/HostProcess.h"
#include "support/ProcessResources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

namespace
{
    const std::string streamRequest = httpGet ("/obs-stream", "127.0.0.1:47100");

    juce::StringArray playArguments (const juce::StringArray& extra)
    {
        juce::StringArray arguments { "play", builtBundle().getFullPathName() };
        arguments.addArray (extra);
        return arguments;
    }

    float largestSample (const std::string& bytes)
    {
        float largest = 0.0f;
        for (size_t offset = 0; offset + 4 <= bytes.size(); offset += 4)
        {
            float value;
            std::memcpy (&value, bytes.data() + offset, 4);
            largest = juce::jmax (largest, std::abs (value));
        }
        return largest;
    }

    /** Opens the stream and returns the frames that follow its headers within the time. */
    std::string streamFor (TestSocket& client, int milliseconds)
    {
        client.send (streamRequest);
        auto bytes = client.receiveExactly (streamResponseHeader().size() + 16, 3000);
        const auto start = juce::Time::getMillisecondCounter();
        while ((int) (juce::Time::getMillisecondCounter() - start) < milliseconds)
            bytes += client.receiveSome (50);
        return bytes.size() > streamResponseHeader().size() + 16 ? bytes.substr (streamResponseHeader().size() + 16) : std::string();
    }

    TEST (HostPlay, PlaysTheBuiltInChimeInRealTimeAndServesIt)
    {
        HostProcess host (playArguments ({ "--seconds", "4" }));
        ASSERT_TRUE (HostProcess::waitUntilListening (47100));

        TestSocket client (47100);
        client.send (streamRequest);
        ASSERT_EQ (client.receiveExactly (streamResponseHeader().size() + 16, 3000).size(), streamResponseHeader().size() + 16);
        const auto start = juce::Time::getMillisecondCounter();
        const auto frames = client.receiveExactly (48000 * 8, 10000);
        const auto elapsed = juce::Time::getMillisecondCounter() - start;
        const auto output = host.finish();

        EXPECT_EQ (host.exitCode(), 0u) << output;
        EXPECT_TRUE (output.contains ("OBS address: http://127.0.0.1:47100/obs")) << output;
        EXPECT_TRUE (output.contains ("?vu=1"));
        EXPECT_TRUE (output.contains ("Stopped."));

        // One second of audio, which the stream cannot deliver faster than the host plays it
        // (it starts with the present), at the chime's level (peaks at -12 dBFS).
        ASSERT_EQ (frames.size(), 48000u * 8u);
        EXPECT_GE (elapsed, 900u) << "real time, not faster";
        EXPECT_GT (largestSample (frames), 0.15f);
        EXPECT_LT (largestSample (frames), 0.3f);
    }

    TEST (HostPlay, PlaysAFileAtAnotherRateAndEndsCleanlyOnCtrlC)
    {
        const juce::TemporaryFile wav (".wav");
        writeToneWav (wav.getFile(), 44100, 1, 1.0);

        // Through a shell, for a real SIGINT and the exit status that follows it.
        juce::ChildProcess shell;
        const auto script = "\"" + builtHostCommand().getFullPathName() + "\" play \"" + builtBundle().getFullPathName()
            + "\" --rate 96000 --block 64 --programme \"" + wav.getFile().getFullPathName() + "\" & pid=$!; "
            + "sleep 2; kill -INT $pid; wait $pid; echo \"exit=$?\"";
        ASSERT_TRUE (shell.start (juce::StringArray { "/bin/sh", "-c", script }));
        ASSERT_TRUE (HostProcess::waitUntilListening (47100));

        TestSocket client (47100);
        client.send (streamRequest);
        const auto headers = client.receiveExactly (streamResponseHeader().size() + 16, 3000);
        ASSERT_EQ (headers.size(), streamResponseHeader().size() + 16);
        EXPECT_EQ (headers.substr (streamResponseHeader().size() + 4, 4), std::string ("\x00\x77\x01\x00", 4)) << "96000 Hz";

        const auto output = shell.readAllProcessOutput();
        EXPECT_TRUE (output.contains ("Stopped.")) << output;
        EXPECT_TRUE (output.contains ("exit=0")) << output;
    }

    struct FailureCase
    {
        const char* name;
        std::function<juce::StringArray (const juce::File& scratch)> arguments;
        const char* expectedText;
    };

    void PrintTo (const FailureCase& c, std::ostream* out) { *out << c.name; }

    class HostPlayFailures : public testing::TestWithParam<FailureCase>
    {};

    TEST_P (HostPlayFailures, SayWhatWentWrongInOneLine)
    {
        const juce::TemporaryFile scratch (".wav");
        HostProcess host (GetParam().arguments (scratch.getFile()));
        const auto output = host.finish();

        EXPECT_NE (host.exitCode(), 0u);
        const auto lines = HostProcess::nonEmptyLines (output);
        ASSERT_EQ (lines.size(), 1) << output;
        EXPECT_TRUE (lines[0].contains (GetParam().expectedText)) << lines[0];
    }

    // One row a line.
    // clang-format off
    INSTANTIATE_TEST_SUITE_P (Errors, HostPlayFailures, testing::Values (
        FailureCase { "MissingProgramme", [] (const juce::File&) { return playArguments ({ "--programme", "/nonexistent/song.wav" }); }, "no such file" },
        FailureCase { "UnreadableProgramme", [] (const juce::File& scratch) { scratch.replaceWithText ("not audio at all"); return playArguments ({ "--programme", scratch.getFullPathName() }); }, "cannot read" },
        FailureCase { "UnreadableMicrophone", [] (const juce::File& scratch) { scratch.replaceWithText ("RIFF...."); return playArguments ({ "--mic", scratch.getFullPathName() }); }, "cannot read" },
        FailureCase { "MissingPlugin", [] (const juce::File&) { return juce::StringArray { "play", "/nonexistent/LUMO.vst3" }; }, "no plug-in at" },
        FailureCase { "NotAPlugin", [] (const juce::File& scratch) { scratch.replaceWithText ("x"); return juce::StringArray { "play", scratch.getParentDirectory().getFullPathName() }; }, "not a VST3 plug-in" },
        FailureCase { "BadRate", [] (const juce::File&) { return playArguments ({ "--rate", "0" }); }, "--rate" }),
        [] (const auto& testInfo)
        { return std::string (testInfo.param.name); });
    // clang-format on

    TEST (HostPlay, ReportsTheServersOwnErrorWhenNoPortIsFree)
    {
        std::vector<std::unique_ptr<HeldPort>> held;
        for (int port = 47100; port <= 47109; ++port)
            held.push_back (std::make_unique<HeldPort> (port));

        HostProcess host (playArguments ({ "--seconds", "1" }), { { "LUMO_LANG", "fr" } });
        const auto output = host.finish();

        EXPECT_NE (host.exitCode(), 0u);
        EXPECT_EQ (HostProcess::nonEmptyLines (output),
            juce::StringArray (juce::String::fromUTF8 ("lumo-host: Aucun port libre entre 47100 et 47109 : choisissez-en un autre dans les réglages.")));
    }

    //==============================================================================
    struct DebugCase
    {
        const char* value;
        bool logs;
    };

    void PrintTo (const DebugCase& c, std::ostream* out) { *out << '"' << c.value << '"'; }

    class DebugLog : public testing::TestWithParam<DebugCase>
    {};

    TEST_P (DebugLog, OnlyTheValueOneTurnsTheLogOn)
    {
        HostProcess host (playArguments ({ "--seconds", "2" }), { { "LUMO_DEBUG", GetParam().value } });
        ASSERT_TRUE (HostProcess::waitUntilListening (47100));
        {
            TestSocket client (47100);
            streamFor (client, 200);
        }
        const auto output = host.finish().toStdString();

        const std::regex opened (R"(\[serveur [0-9]+ ms\] flux ouvert\n)");
        EXPECT_EQ (std::regex_search (output, opened), GetParam().logs) << output;
        EXPECT_EQ (output.find ("[serveur") != std::string::npos, GetParam().logs) << output;
    }

    // One row a line.
    // clang-format off
    INSTANTIATE_TEST_SUITE_P (Values, DebugLog, testing::Values (
        DebugCase { "1", true },
        DebugCase { "true", false },
        DebugCase { "01", false },
        DebugCase { "", false }),
        [] (const auto& testInfo)
        { return testInfo.index == 0 ? std::string ("One") : "Other" + std::to_string (testInfo.index); });
    // clang-format on

    TEST (DebugLog, AClientThatStopsReadingIsDroppedAboutTwoSecondsAfterItsWindowFills)
    {
        // The server's send buffer holds several seconds of audio on Linux's loopback, so the
        // window takes about ten seconds to fill.
        HostProcess host (playArguments ({ "--seconds", "18" }), { { "LUMO_DEBUG", "1" } });
        ASSERT_TRUE (HostProcess::waitUntilListening (47100));

        TestSocket client (47100, 4096);
        client.send (streamRequest); // and never reads
        const auto output = host.finish().toStdString();

        const std::regex line (R"(\[serveur ([0-9]+) ms\] ([^\n]*)\n)");
        std::vector<std::pair<long, std::string>> events;
        for (std::sregex_iterator it (output.begin(), output.end(), line), end; it != end; ++it)
            events.emplace_back (std::stol ((*it)[1]), (*it)[2]);

        ASSERT_EQ (events.size(), 3u) << output;
        EXPECT_EQ (events[0].second, "flux ouvert");
        EXPECT_EQ (events[1].second, "source muette depuis 2 s");
        EXPECT_EQ (events[2].second, "flux fermé");
        EXPECT_GE (events[1].first - events[0].first, 2000);
        EXPECT_GE (events[2].first, events[1].first) << "closed after the stall was noticed";
    }
}

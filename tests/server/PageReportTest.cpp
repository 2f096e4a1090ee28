// What the page that holds the stream reports, read strictly, and what the window and tools make
// of it over time.
#include "server/PagePlayback.h"
#include "server/PageReport.h"

#include <gtest/gtest.h>

using namespace lumo::server;

namespace
{
    const juce::String good = "stream=0123456789abcdef&played=480000&underruns=1&skips=2&reserve=61&ppm=-120&delay=68&context=running&rate=48000&path=ring&onair=1";

    juce::String with (const juce::String& key, const juce::String& value)
    {
        const auto at = good.indexOf (key + "=");
        const auto end = good.indexOfChar (at, '&');
        return good.substring (0, at) + key + "=" + value + (end < 0 ? juce::String() : good.substring (end));
    }

    TEST (PageReport, ReadsOnlyNumbersAndKnownWordsInTheirPlaces)
    {
        const auto report = PageReport::parse (good);
        ASSERT_TRUE (report.has_value());
        EXPECT_EQ (report->stream, 0x0123456789abcdefULL);
        EXPECT_EQ (report->played, 480000);
        EXPECT_EQ (report->underruns + report->skips, 3);
        EXPECT_EQ (report->ppm, -120);
        EXPECT_EQ (report->delayMs, 68);
        EXPECT_EQ (report->context, PageReport::Context::running);
        EXPECT_EQ (report->path, PageReport::Path::ring);
        EXPECT_EQ (report->onAir, PageReport::OnAir::yes);

        // clang-format off
        const juce::String refused[] {
            "",
            good + "&extra=1",
            good.replace ("played=", "plays="),
            good.replace ("&rate=48000&path=ring", "&path=ring&rate=48000"),
            with ("stream", "0123456789ABCDEF"),
            with ("stream", "0123456789abcde"),
            with ("played", "-1"),
            with ("played", "1e6"),
            with ("played", "9999999999999999"),
            with ("underruns", "+1"),
            with ("reserve", "600001"),
            with ("ppm", "--5"),
            with ("ppm", "1000001"),
            with ("delay", "68.5"),
            with ("context", "Running"),
            with ("context", "running%20"),
            with ("path", "wire"),
            with ("onair", "yes"),
            good.replace ("&skips=2", "&skips=2&skips=2"),
            good.replace ("&delay=68", "&delay"),
        };
        // clang-format on
        for (const auto& query : refused)
            EXPECT_FALSE (PageReport::parse (query).has_value()) << query;
    }

    /** The server's view of one moment: a stream open since 0, a report received at `at`. */
    PagePlayback::Seen seenWith (std::optional<PageReport> report, juce::uint32 at, juce::uint32 audioAt = 0, juce::uint32 onAirWaitingSince = 0,
        StreamClaim holderClaim = StreamClaim::onAir)
    {
        return { true, 1, report, at, audioAt, holderClaim, onAirWaitingSince };
    }

    PageReport reportOf (juce::int64 played, juce::int64 underruns = 0, PageReport::Context context = PageReport::Context::running)
    {
        auto report = *PageReport::parse (good);
        report.played = played;
        report.underruns = underruns;
        report.skips = 0;
        report.context = context;
        return report;
    }

    TEST (PagePlayback, StatesFollowTheReportsAndTheCutsStayTenMinutes)
    {
        PagePlayback playback;
        using State = PagePlayback::State;
        const juce::int64 clock = 1'800'000'000'000;

        EXPECT_EQ (playback.update ({}, 10, clock).state, State::none);
        EXPECT_EQ (playback.update (seenWith ({}, 0), 1000, clock).state, State::starting);
        EXPECT_EQ (playback.update (seenWith ({}, 0), 3500, clock).state, State::frozen) << "no report in 3 s";

        auto view = playback.update (seenWith (reportOf (1000), 4000, 4000), 4100, clock);
        EXPECT_EQ (view.state, State::plays);
        EXPECT_EQ (view.delayMs, 68);

        view = playback.update (seenWith (reportOf (49000, 1), 5000, 5000), 5100, clock + 1000);
        EXPECT_EQ (view.state, State::plays);
        EXPECT_EQ (view.cuts, 1) << "an underrun is a cut";
        EXPECT_EQ (view.lastCutUnixMs, clock + 1000);

        view = playback.update (seenWith (reportOf (49000, 1), 7500, 7500), 7600, clock + 3000);
        EXPECT_EQ (view.state, State::playsNothing) << "audio sent, nothing played for 2.5 s";
        EXPECT_EQ (playback.update (seenWith (reportOf (97000, 1, PageReport::Context::suspended), 8000, 8000), 8100, clock).state, State::blocked);
        EXPECT_EQ (playback.update (seenWith (reportOf (145000, 1), 9000, 9000), 9100, clock).state, State::plays);
        EXPECT_EQ (playback.update (seenWith (reportOf (145000, 1), 9000, 9000), 10900, clock).state, State::plays) << "a report a little late";
        EXPECT_EQ (playback.update (seenWith (reportOf (145000, 1), 9000, 9000), 11100, clock).state, State::frozen) << "two reports missed";

        // Another page asks only where something is wrong: a page on air kept waiting beyond a
        // transition's hand-over by a holder on air.
        EXPECT_FALSE (playback.update (seenWith (reportOf (145000, 1), 9000, 9000, 8000), 9100, clock).anotherPageAsks);
        EXPECT_TRUE (playback.update (seenWith (reportOf (145000, 1), 9000, 9000, 4000), 9100, clock).anotherPageAsks);

        // Where the page plays: OBS hears a source on air (or one that has not said), not a copy
        // off air, nor a browser tab.
        auto offAir = reportOf (193000, 1);
        offAir.onAir = PageReport::OnAir::no;
        EXPECT_EQ (playback.update (seenWith (offAir, 10000, 10000), 10100, clock).state, State::playsOffAir);
        EXPECT_EQ (playback.update (seenWith (offAir, 10000, 10000), 10100, clock).delayMs, 68);
        auto unknownAir = reportOf (241000, 1);
        unknownAir.onAir = PageReport::OnAir::unknown;
        EXPECT_EQ (playback.update (seenWith (unknownAir, 11000, 11000, 0, StreamClaim::obs), 11100, clock).state, State::plays);
        EXPECT_EQ (playback.update (seenWith (unknownAir, 11500, 11500, 0, StreamClaim::tab), 11600, clock).state, State::playsInBrowser);

        view = playback.update ({}, 20000, clock + 5 * 60 * 1000);
        EXPECT_EQ (view.state, State::none);
        EXPECT_EQ (view.cuts, 1) << "kept after the page went, for the window opened later";
        EXPECT_EQ (playback.update ({}, 30000, clock + 11 * 60 * 1000).cuts, 0) << "after ten minutes";

        auto another = reportOf (1000, 0);
        another.stream = 42;
        EXPECT_EQ (playback.update (seenWith (another, 31000, 31000), 31100, clock).cuts, 0) << "a new stream's counts start again";
    }
}

/*
 * Runs an AirWatch through scripted page states on a simulated clock, so that minutes of air time
 * are tested without waiting. A row of the table holds the steps of one scenario and the summary
 * expected at its end. The parameterised test turns the step in force at a tick into a page view,
 * passes it to one watch with both clocks, and keeps the latest summary. Only the summary from the
 * last tick is compared, so a row checks a passing condition by ending while it holds.
 */
#include "server/AirWatch.h"

#include <gtest/gtest.h>

#include <vector>

using lumo::server::AirWatch;
using lumo::server::PagePlayback;

namespace
{
    using Air = AirWatch::Air;
    using Tone = AirWatch::Tone;
    using Cause = AirWatch::Cause;
    using State = PagePlayback::State;

    constexpr juce::int64 epoch = 1'800'000'000'000; // the wall clock at t = 0
    constexpr int tickMs = 100; // the watch is asked every 100 ms (the instance's timer is faster)

    /** From `t` on, the page is in `state` (and the rest), until the next step. */
    struct Step
    {
        // Milliseconds from the start of the run. Steps must be in ascending order, because the
        // loop only moves forward through them; the first one applies from the first tick.
        int t;
        State state;
        bool muted = false;
        // Counted back from the step's t, not from the current tick, so the cut ages as the run
        // goes on.
        int cutAgoMs = -1; // a cut this long before t, or none
        bool asks = false;
        bool tab = false;
        bool unavailable = false;
        int late = -1; // how late the page's state is known after its audio stopped; -1: as the state usually is
    };

    // The table fills these members by position, so a new one belongs at the end. A row that sets
    // a late member must spell out those before it, hence the runs of Cause::none, -1, -1 ahead of
    // the light.
    struct Row
    {
        const char* name;
        std::vector<Step> steps;
        // Inclusive, and it decides what is checked: with the page gone at 60000, a run to 60800
        // still expects plays, while a run to 61000 expects stopped.
        int until; // the last tick
        Air air;
        Tone tone;
        Cause cause = Cause::none;
        int stoppedAt = -1; // t of the stop the summary gives; -1 none
        // t at which play resumed, or -1 when the summary should give none: a return at 100000 is
        // expected at 130000 but no longer at 160000.
        int backSince = -1;
        bool light = false;
        // Both ends are exclusive, so the ticks at stallFrom and stallTo still run. With 59900 and
        // 61600, the ticks from 60000 to 61500 are left out.
        int stallFrom = 0, stallTo = 0; // no tick in between: a message thread held up
    };

    constexpr auto none = State::none, starting = State::starting, plays = State::plays, offAir = State::playsOffAir,
                   inBrowser = State::playsInBrowser, blocked = State::blocked, nothing = State::playsNothing, frozen = State::frozen;

    // A stop is seen a second after the first tick off air; its time is that tick's, less the
    // time a frozen or silent page takes to be known as such.
    const std::vector<Row> rows {
        { "NothingYetWaits", { { 0, none } }, 5000, Air::waiting, Tone::idle },
        { "APageStartingIsReceived", { { 0, starting } }, 1000, Air::receiving, Tone::idle },
        { "OnAirPlays", { { 0, plays } }, 5000, Air::plays, Tone::good, Cause::none, -1, -1, true },
        { "MutedOnAirSaysSo", { { 0, plays, true } }, 5000, Air::playsMuted, Tone::warning },
        { "ACutInTheLastTenMinutesWarns", { { 0, plays, false, 5 * 60 * 1000 } }, 1000, Air::plays, Tone::warning, Cause::none, -1, -1, true },
        { "ACutInTheLastMinuteDimsTheLight", { { 0, plays, false, 30 * 1000 } }, 1000, Air::plays, Tone::warning },
        { "AnotherPageAskingWarns", { { 0, plays, false, -1, true } }, 1000, Air::plays, Tone::warning, Cause::none, -1, -1, true },
        { "OffAirBeforeAnyPlayWarns", { { 0, offAir } }, 5000, Air::playsOffAir, Tone::warning },
        { "ATabBeforeAnyPlayWarns", { { 0, inBrowser, false, -1, false, true } }, 5000, Air::playsInBrowser, Tone::warning },
        { "ABlockedTabIsAFault", { { 0, blocked, false, -1, false, true } }, 5000, Air::blocked, Tone::fault },
        { "FrozenBeforeAnyPlayIsAFault", { { 0, frozen } }, 5000, Air::frozen, Tone::fault },
        { "ThePageClosesMidShow", { { 0, plays }, { 60000, none } }, 70000, Air::stopped, Tone::fault, Cause::closed, 60000 },
        { "AStopStaysWhileAPageStarts", { { 0, plays }, { 60000, none }, { 70000, starting } }, 71000, Air::stopped, Tone::fault, Cause::closed, 60000 },
        { "ThePageFreezes", { { 0, plays }, { 62000, frozen } }, 70000, Air::stopped, Tone::fault, Cause::frozen, 60000 },
        { "ThePagePlaysNothing", { { 0, plays }, { 62000, nothing } }, 70000, Air::stopped, Tone::fault, Cause::playsNothing, 60000 },
        { "TheSourceLeavesTheAir", { { 0, plays }, { 60000, offAir } }, 70000, Air::stopped, Tone::fault, Cause::offAir, 60000 },
        { "ASceneSwitchIsNoStop", { { 0, plays }, { 60000, none }, { 60200, starting }, { 60500, plays } }, 70000, Air::plays, Tone::good, Cause::none, -1, -1, true },
        { "AHandOverUnderWayStillPlays", { { 0, plays }, { 60000, none } }, 60800, Air::plays, Tone::good, Cause::none, -1, -1, true },
        { "AStalledMessageThreadIsNoStop", { { 0, plays }, { 60000, none }, { 60200, starting }, { 61700, plays } }, 62000, Air::plays, Tone::good, Cause::none, -1, -1, true, 59900, 61600 },
        { "AContextThatStopsIsKnownAtOnce", { { 0, plays }, { 60000, nothing, false, -1, false, false, false, 0 } }, 70000, Air::stopped, Tone::fault, Cause::playsNothing, 60000 },
        { "APageThatFreezesThenClosesKeepsTheFreezesTime", { { 0, plays }, { 62000, frozen }, { 62500, none } }, 70000, Air::stopped, Tone::fault, Cause::closed, 60000 },
        { "AStopIsNoLongerAHandOverAfterASecond", { { 0, plays }, { 60000, none } }, 61000, Air::stopped, Tone::fault, Cause::closed, 60000 },
        { "PlayingAgainShowsTheComeback", { { 0, plays }, { 60000, none }, { 100000, plays } }, 130000, Air::playsAgain, Tone::good, Cause::none, 60000, 100000, true },
        { "TheComebackShowsForAMinute", { { 0, plays }, { 60000, none }, { 100000, plays } }, 160000, Air::plays, Tone::good, Cause::none, -1, -1, true },
        { "AComebackMutedIsMuted", { { 0, plays }, { 60000, none }, { 100000, plays, true } }, 110000, Air::playsMuted, Tone::warning, Cause::none, 60000, 100000 },
        { "MuteDoesNotHideAStop", { { 0, plays }, { 60000, none, true } }, 70000, Air::stopped, Tone::fault, Cause::closed, 60000 },
        { "AStopAndAComebackAgain", { { 0, plays }, { 60000, none }, { 100000, plays }, { 120000, frozen } }, 130000, Air::stopped, Tone::fault, Cause::frozen, 118000 },
        { "NoPortIsAFaultAboveAll", { { 0, plays }, { 60000, none, false, -1, false, false, true } }, 70000, Air::unavailable, Tone::fault },
    };

    class Summary : public testing::TestWithParam<Row>
    {
    };

    // The watch lives through the whole row because its answer depends on earlier ticks: a page in
    // state none is waiting at first, but stopped once it has played.
    TEST_P (Summary, SaysWhatOBSPlaysAndWhatItStoppedPlaying)
    {
        const auto& row = GetParam();
        AirWatch watch;
        AirWatch::Summary summary;
        size_t step = 0;

        for (int t = 0; t <= row.until; t += tickMs)
        {
            // With the default 0 and 0 this can't be true, so rows without a stall get every tick.
            if (t > row.stallFrom && t < row.stallTo)
                continue;
            // A loop rather than a single check, since several steps can fall due during a stall:
            // at 61600 the stalled row goes from its first step straight to the one at 60200.
            while (step + 1 < row.steps.size() && row.steps[step + 1].t <= t)
                ++step;
            const auto& s = row.steps[step];
            PagePlayback::View page;
            page.state = s.state;
            page.cuts = s.cutAgoMs >= 0 ? 1 : 0;
            // Fixed for the whole step. A cut 30000 ms before t = 0 stays at epoch - 30000, and is
            // 31000 ms old at the last tick of a run to 1000.
            page.lastCutUnixMs = s.cutAgoMs >= 0 ? epoch + s.t - s.cutAgoMs : 0;
            page.anotherPageAsks = s.asks;
            page.holderIsTab = s.tab;
            // An explicit delay wins, even 0, which is why the unset value is -1. Otherwise frozen
            // and nothing take the delays PagePlayback declares, and other states take none. The
            // rows rely on 2000 ms for both: frozen from 62000 is expected as a stop at 60000.
            page.seenLateByMs = s.late >= 0 ? s.late : s.state == frozen ? PagePlayback::silentReportsMs : s.state == nothing ? PagePlayback::nothingPlayedMs : 0;
            // The millisecond counter and the wall clock advance together but start from different
            // values, so mixing them up would show in the expected times, which are wall clock
            // times.
            summary = watch.update ({ s.unavailable, page, s.muted }, (juce::uint32) (1000 + t), epoch + t);
        }

        EXPECT_EQ (summary.air, row.air);
        EXPECT_EQ (summary.tone, row.tone);
        EXPECT_EQ (summary.cause, row.cause);
        // A time of 0 means that the summary gives none, so -1 in the row maps to 0 and not to a
        // moment before the epoch.
        EXPECT_EQ (summary.stoppedAtUnixMs, row.stoppedAt < 0 ? 0 : epoch + row.stoppedAt);
        EXPECT_EQ (summary.backSinceUnixMs, row.backSince < 0 ? 0 : epoch + row.backSince);
        EXPECT_EQ (summary.playsWithoutRecentCut, row.light);
    }

    // The row's name becomes the last part of the test's name, so it must be unique and made of
    // letters and digits, without spaces.
    INSTANTIATE_TEST_SUITE_P (Air, Summary, testing::ValuesIn (rows), [] (const auto& row) { return std::string (row.param.name); });

} // namespace

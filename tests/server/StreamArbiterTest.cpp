#include "server/StreamArbiter.h"

#include <gtest/gtest.h>

#include <map>

using lumo::server::PageReport;
using lumo::server::StreamArbiter;
using lumo::server::StreamClaim;

namespace
{
    using Verdict = StreamArbiter::Verdict;
    constexpr auto tab = StreamClaim::tab, obs = StreamClaim::obs, onAir = StreamClaim::onAir;

    /** One thing the server saw, and what the arbiter must answer. Pages are letters; a page that
        takes the stream (at its ask, or from the held pages) has it opened at once. */
    using Signs = StreamArbiter::HolderSigns;
    const Signs takesAudio { false, 0, true };
    const Signs stalled { true, 0, true };
    Signs quietFor (int ms, bool reported = true) { return { false, ms, reported }; }

    struct Step
    {
        enum Kind
        {
            ask, // `page` asks with `claim` (`held`: it may be held); `verdict`, and `displaced` ('-' none)
            report, // the holder reports `onAirWord`
            left, // the holder's stream ended
            heldLeft, // `page`'s held request closed
            next, // `page` ('-' none) takes the stream from the held pages
            expire // at `t`, `page` ('-' none) is refused: its hold ran out
        } kind;
        int t = 0;
        char page = '-';
        StreamClaim claim = obs;
        bool held = true;
        Verdict verdict = Verdict::take;
        char displaced = '-';
        PageReport::OnAir onAirWord = PageReport::OnAir::unknown;
        Signs signs = takesAudio; // what the holder shows of taking audio, for ask and next
    };

    Step asks (int t, char page, StreamClaim claim, Verdict verdict, char displaced = '-') { return { Step::ask, t, page, claim, true, verdict, displaced }; }
    Step asksUnheld (int t, char page, StreamClaim claim, Verdict verdict) { return { Step::ask, t, page, claim, false, verdict }; }
    Step asksWhile (Signs signs, int t, char page, StreamClaim claim, Verdict verdict) { return { Step::ask, t, page, claim, true, verdict, '-', PageReport::OnAir::unknown, signs }; }
    Step reports (int t, PageReport::OnAir word) { return { Step::report, t, '-', obs, true, Verdict::take, '-', word }; }
    Step leaves (int t) { return { Step::left, t }; }
    Step heldCloses (int t, char page) { return { Step::heldLeft, t, page }; }
    Step takesNext (int t, char page) { return { Step::next, t, page }; }
    Step takesNextWhile (Signs signs, int t, char page) { return { Step::next, t, page, obs, true, Verdict::take, '-', PageReport::OnAir::unknown, signs }; }
    Step expires (int t, char page) { return { Step::expire, t, page }; }

    constexpr auto yes = PageReport::OnAir::yes, no = PageReport::OnAir::no, unknown = PageReport::OnAir::unknown;
    constexpr auto take = Verdict::take, hold = Verdict::hold, refuse = Verdict::refuse;

    struct Sequence
    {
        const char* name;
        std::vector<Step> steps;
        char holderAtEnd;
    };

    std::string toString (Verdict verdict)
    {
        return verdict == take ? "take" : verdict == hold ? "hold"
                                                          : "refuse";
    }

    char pageOf (std::optional<StreamArbiter::PageId> id)
    {
        return id.has_value() ? (char) *id : '-';
    }
}

// What OBS does, as the server sees it. A transition puts the incoming source on air before the
// outgoing one leaves it; studio mode's preview is no air; a dock never hears of the air; a
// source shut down when hidden closes its page at the transition's end.
TEST (StreamArbiter, EventSequencesDecideWhoHoldsTheStream)
{
    const std::vector<Sequence> sequences {
        { "copies in two scenes, 1 then 2 with a fade: the incoming waits the fade out, then takes it", { asks (0, 'A', onAir, take), asks (10, 'B', obs, hold), heldCloses (5000, 'B'), asks (5001, 'B', onAir, hold), reports (5300, no), takesNext (5300, 'B') }, 'B' },
        { "back to scene 1: the copy that left the air gives the stream back at once", { asks (0, 'B', onAir, take), asks (10, 'A', obs, hold), heldCloses (100, 'A'), asks (101, 'A', onAir, hold), reports (400, no), takesNext (400, 'A') }, 'A' },
        { "the holder asked before OBS said it was on air: its report lifts its claim", { asks (0, 'A', obs, take), reports (50, yes), asks (60, 'B', onAir, hold), takesNext (61, '-') }, 'A' },
        { "a source going on air takes the stream from one that is not, at once", { asks (0, 'A', obs, take), asks (10, 'B', onAir, take) }, 'B' },
        { "off air the holder keeps it: an equal claim waits", { asks (0, 'A', onAir, take), reports (100, no), asks (200, 'B', obs, hold), takesNext (201, '-') }, 'A' },
        { "studio mode: a preview is no air, the transition is", { asks (0, 'A', onAir, take), asks (5, 'B', obs, hold), takesNext (10, '-'), heldCloses (900, 'B'), asks (901, 'B', onAir, hold), reports (1200, no), takesNext (1200, 'B') }, 'B' },
        { "shut down when hidden: the outgoing page closes at the fade's end, the held one takes it", { asks (0, 'A', onAir, take), asks (100, 'B', onAir, hold), leaves (400), takesNext (400, 'B') }, 'B' },
        { "a dock without events (obs) keeps the stream from an OBS page without events, not from one on air", { asks (0, 'D', obs, take), asks (10, 'A', obs, hold), heldCloses (20, 'A'), asks (21, 'A', onAir, take) }, 'A' },
        { "a browser tab never takes it from OBS; OBS takes it from a tab", { asks (0, 'T', tab, take), asks (10, 'A', obs, take), asks (20, 'U', tab, hold) }, 'A' },
        { "a tab's report of the air changes nothing", { asks (0, 'T', tab, take), reports (10, yes), asks (20, 'U', tab, hold), asks (30, 'A', obs, take) }, 'A' },
        { "an unknown air keeps the claim the page asked with", { asks (0, 'A', onAir, take), reports (10, unknown), asks (20, 'B', onAir, hold) }, 'A' },
        { "a holder whose socket refuses audio gives way to a waiting page, held or asking", { asks (0, 'A', onAir, take), asks (10, 'B', obs, hold), takesNextWhile (stalled, 3000, 'B'), asksWhile (stalled, 3100, 'T', tab, take) }, 'T' },
        { "with nobody waiting a holder that takes no audio keeps its stream", { asks (0, 'A', obs, take), takesNextWhile (stalled, 3000, '-'), takesNextWhile (quietFor (60000), 4000, '-') }, 'A' },
        { "reports that show no audio taken: an equal claim takes over after 2.5 s", { asks (0, 'A', obs, take), asks (10, 'B', obs, hold), takesNextWhile (quietFor (2499), 2500, '-'), takesNextWhile (quietFor (2500), 2510, 'B') }, 'B' },
        { "a weaker claim only after 4 s: an OBS starved for a while keeps its source on air", { asks (0, 'A', onAir, take), asks (10, 'B', obs, hold), takesNextWhile (quietFor (3999), 4000, '-'), takesNextWhile (quietFor (4000), 4010, 'B') }, 'B' },
        { "before the stream's first report, 4 s for any claim: the page builds its audio graph first", { asks (0, 'A', obs, take), asks (10, 'B', obs, hold), takesNextWhile (quietFor (3999, false), 4000, '-'), takesNextWhile (quietFor (4000, false), 4010, 'B') }, 'B' },
        { "a page asking as the stream comes free waits behind a held page as strong", { asks (0, 'A', obs, take), asks (10, 'B', obs, hold), leaves (20), asks (21, 'C', obs, hold), takesNext (22, 'B') }, 'B' },
        { "... but not behind a weaker one", { asks (0, 'A', onAir, take), asks (10, 'T', tab, hold), leaves (20), asks (21, 'B', obs, take), takesNext (22, '-') }, 'B' },
        { "the holder gone: the strongest held page takes it, the earliest of equals", { asks (0, 'A', onAir, take), asks (10, 'B', obs, hold), asks (20, 'C', obs, hold), leaves (30), takesNext (30, 'B'), takesNext (31, '-') }, 'B' },
        { "the held places go to the strongest: a page on air pushes out an OBS page", { asks (0, 'A', onAir, take), asks (10, 'B', obs, hold), asks (20, 'C', obs, hold), asks (30, 'D', obs, refuse), asks (40, 'E', onAir, hold, 'C'), reports (50, no), takesNext (50, 'E') }, 'E' },
        { "a page that cannot be held is refused, and still takes a free stream", { asks (0, 'A', obs, take), asksUnheld (10, 'B', obs, refuse), leaves (20), asksUnheld (30, 'B', obs, take) }, 'B' },
        { "a hold runs out after 10 s and the page asks again", { asks (0, 'A', obs, take), asks (1000, 'B', obs, hold), expires (10999, '-'), expires (11000, 'B'), asks (11001, 'B', obs, hold) }, 'A' },
        { "a page whose held request closed never takes the stream", { asks (0, 'A', obs, take), asks (10, 'B', obs, hold), heldCloses (20, 'B'), leaves (30), takesNext (30, '-') }, '-' },
    };

    for (const auto& sequence : sequences)
    {
        SCOPED_TRACE (sequence.name);
        StreamArbiter arbiter;
        std::map<char, StreamClaim> claims;
        char holder = '-';
        const auto open = [&] (char page)
        {
            arbiter.opened ((StreamArbiter::PageId) page, claims[page]);
            holder = page;
        };

        for (const auto& step : sequence.steps)
        {
            SCOPED_TRACE ("at " + std::to_string (step.t) + " ms");
            const auto t = (juce::uint32) step.t + 100000;
            switch (step.kind)
            {
                case Step::ask:
                {
                    claims[step.page] = step.claim;
                    const auto answer = arbiter.ask ((StreamArbiter::PageId) step.page, step.claim, step.held, step.signs, t);
                    EXPECT_EQ (toString (answer.verdict), toString (step.verdict)) << step.page;
                    EXPECT_EQ (pageOf (answer.displaced), step.displaced);
                    if (answer.verdict == take)
                    {
                        if (holder != '-')
                            arbiter.holderLeft();
                        open (step.page);
                    }
                    if (answer.verdict == refuse)
                    {
                        EXPECT_EQ (answer.retryMs, StreamArbiter::retryLaterMs);
                    }
                    break;
                }
                case Step::report: arbiter.holderReports (step.onAirWord); break;
                case Step::left:
                    arbiter.holderLeft();
                    holder = '-';
                    break;
                case Step::heldLeft: arbiter.heldLeft ((StreamArbiter::PageId) step.page); break;
                case Step::next:
                {
                    const auto taker = arbiter.next (step.signs);
                    EXPECT_EQ (pageOf (taker), step.page);
                    if (taker.has_value())
                    {
                        if (holder != '-')
                            arbiter.holderLeft();
                        open ((char) *taker);
                    }
                    break;
                }
                case Step::expire:
                {
                    const auto refused = arbiter.expired (t);
                    EXPECT_EQ (refused.empty() ? '-' : (char) refused.front(), step.page);
                    break;
                }
            }
        }

        EXPECT_EQ (holder, sequence.holderAtEnd);
        EXPECT_EQ (arbiter.hasHolder(), sequence.holderAtEnd != '-');
    }
}

// "Another page asks" is for what is wrong: a page on air kept waiting by a holder on air for
// longer than a transition, not a copy off air waiting its turn.
TEST (StreamArbiter, OnlyAPageOnAirKeptWaitingByAHolderOnAirCountsAsContested)
{
    constexpr juce::uint32 start = 100000;
    {
        SCOPED_TRACE ("a copy off air waits its turn");
        StreamArbiter arbiter;
        arbiter.ask ('A', onAir, true, takesAudio, start);
        arbiter.opened ('A', onAir);
        arbiter.ask ('B', obs, true, takesAudio, start + 10);
        EXPECT_EQ (arbiter.onAirWaitingSince (start + 9000), 0u);
    }
    {
        SCOPED_TRACE ("a transition: on air waits a fade, then takes the stream");
        StreamArbiter arbiter;
        arbiter.ask ('A', onAir, true, takesAudio, start);
        arbiter.opened ('A', onAir);
        arbiter.ask ('B', onAir, true, takesAudio, start + 10);
        EXPECT_EQ (arbiter.onAirWaitingSince (start + 200), start + 10);
        arbiter.holderReports (PageReport::OnAir::no);
        ASSERT_EQ (pageOf (arbiter.next (takesAudio)), 'B');
        arbiter.holderLeft();
        arbiter.opened ('B', onAir);
        EXPECT_EQ (arbiter.onAirWaitingSince (start + 400), 0u);
    }
    {
        SCOPED_TRACE ("two sources on air at once: the wait goes on through refusals and holds that run out");
        StreamArbiter arbiter;
        arbiter.ask ('A', onAir, true, takesAudio, start);
        arbiter.opened ('A', onAir);
        arbiter.ask ('B', onAir, true, takesAudio, start + 10);
        EXPECT_EQ (arbiter.expired (start + 10010).size(), 1u);
        EXPECT_EQ (arbiter.onAirWaitingSince (start + 10011), start + 10);
        arbiter.ask ('C', onAir, true, takesAudio, start + 10012);
        EXPECT_EQ (arbiter.onAirWaitingSince (start + 12000), start + 10);
        arbiter.heldLeft ('C');
        EXPECT_EQ (arbiter.onAirWaitingSince (start + 13000), start + 10) << "refused lately";
        EXPECT_EQ (arbiter.onAirWaitingSince (start + 10010 + StreamArbiter::retryLaterMs + 1000), 0u) << "no ask since";
    }
}

TEST (StreamArbiter, TheNextHoldToRunOutIsTheEarliest)
{
    StreamArbiter arbiter;
    EXPECT_FALSE (arbiter.nextExpiry().has_value());
    arbiter.ask ('A', obs, true, takesAudio, 1000);
    arbiter.opened ('A', obs);
    arbiter.ask ('B', obs, true, takesAudio, 2000);
    arbiter.ask ('C', obs, true, takesAudio, 3000);
    EXPECT_EQ (arbiter.nextExpiry(), 2000u + StreamArbiter::holdMs);
    EXPECT_TRUE (arbiter.isHeld ('C'));
}

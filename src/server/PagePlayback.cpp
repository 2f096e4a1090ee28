#include "PagePlayback.h"

namespace lumo::server
{
    namespace
    {
        bool isWithin (juce::uint32 since, juce::uint32 now, int limitMs) noexcept
        {
            return since != 0 && (int) (now - since) < limitMs;
        }

        constexpr size_t mostCutsKept = 10000;
    }

    bool PagePlayback::isPlaying (State state) noexcept
    {
        return state == State::plays || state == State::playsOffAir || state == State::playsInBrowser;
    }

    PagePlayback::View PagePlayback::update (const Seen& seen, juce::uint32 nowMs, juce::int64 nowUnixMs)
    {
        if (seen.report.has_value())
        {
            // A new stream's counts start again from zero: only what rises within one stream counts.
            const auto sameStream = last.has_value() && last->stream == seen.report->stream;
            if (sameStream)
                countCuts (*seen.report, nowUnixMs);
            if (! sameStream || seen.report->played != last->played)
                playedChangedAt = seen.reportedAt;
            last = seen.report;
        }

        while (! cutTimes.empty() && nowUnixMs - cutTimes.front() >= cutsKeptMs)
            cutTimes.pop_front();

        View view;
        view.state = stateOf (seen, nowMs, view.seenLateByMs);
        view.cuts = (int) cutTimes.size();
        view.lastCutUnixMs = cutTimes.empty() ? 0 : cutTimes.back();
        view.delayMs = isPlaying (view.state) && last.has_value() ? last->delayMs : 0;
        view.holderIsTab = seen.streamOpen && seen.holderClaim == StreamClaim::tab;
        view.anotherPageAsks = seen.streamOpen && seen.onAirWaitingSince != 0 && (int) (nowMs - seen.onAirWaitingSince) >= contestedMs;
        return view;
    }

    PagePlayback::State PagePlayback::stateOf (const Seen& seen, juce::uint32 nowMs, int& seenLateByMs) const
    {
        seenLateByMs = 0;
        if (! seen.streamOpen)
            return State::none;

        const auto reportOfThisStream = seen.report.has_value() && (int) (seen.reportedAt - seen.streamOpenedAt) >= 0;
        if (! reportOfThisStream)
            return isWithin (seen.streamOpenedAt, nowMs, firstReportMs) ? State::starting : State::frozen;

        if (! isWithin (seen.reportedAt, nowMs, silentReportsMs))
        {
            seenLateByMs = silentReportsMs;
            return State::frozen;
        }

        // A context the browser keeps suspended (a tab that was never clicked) waits for a click.
        if (seen.report->context == PageReport::Context::suspended)
            return State::blocked;

        const auto audioFlows = isWithin (seen.audioSentAt, nowMs, nothingPlayedMs);
        const auto playedNothingLately = ! isWithin (playedChangedAt, nowMs, nothingPlayedMs);
        if (seen.report->context != PageReport::Context::running)
            return State::playsNothing;
        if (audioFlows && playedNothingLately)
        {
            seenLateByMs = nothingPlayedMs;
            return State::playsNothing;
        }

        if (seen.holderClaim == StreamClaim::tab)
            return State::playsInBrowser;

        return seen.report->onAir == PageReport::OnAir::no ? State::playsOffAir : State::plays;
    }

    void PagePlayback::countCuts (const PageReport& report, juce::int64 nowUnixMs)
    {
        const auto newCuts = (report.underruns - last->underruns) + (report.skips - last->skips);
        for (juce::int64 i = 0; i < newCuts && cutTimes.size() < mostCutsKept; ++i)
            cutTimes.push_back (nowUnixMs);
    }

} // namespace lumo::server

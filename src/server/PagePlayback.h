#pragma once

#include "HttpRequest.h"
#include "PageReport.h"

#include <deque>
#include <optional>

namespace lumo::server
{
    /** What the window and tools say of the page in OBS: whether it plays, its delay, the cuts
        of the last ten minutes and whether another page asks for the stream. Built from the
        page's reports and what the server saw, on the instance's timer; the cuts are kept for as
        long as the instance lives, so a cut made while the window was closed shows when it opens.
        Times are the caller's: milliseconds on a steady counter, and the wall clock of a cut for
        the "last at" the window shows. One thread (the message thread) only. */
    class PagePlayback
    {
    public:
        enum class State
        {
            none, ///< no page holds the stream
            starting, ///< a page holds it and has not reported yet
            plays,
            playsOffAir, ///< a source in OBS plays, in a scene OBS does not have on air
            playsInBrowser, ///< a page outside OBS plays (a browser tab): OBS hears nothing of it
            blocked, ///< the browser keeps the page's audio suspended (a tab's autoplay rule): a click starts it
            playsNothing, ///< it reports, but its audio is stopped or nothing was played for a while
            frozen ///< it stopped reporting while its stream stays open
        };

        /** What the server saw since the last call. */
        struct Seen
        {
            bool streamOpen = false;
            juce::uint32 streamOpenedAt = 0;
            std::optional<PageReport> report; ///< the latest from the page that holds the stream
            juce::uint32 reportedAt = 0;
            juce::uint32 audioSentAt = 0; ///< when audio last went to the page
            StreamClaim holderClaim = StreamClaim::tab; ///< how the holder asked, its air as its reports say
            juce::uint32 onAirWaitingSince = 0; ///< since when pages on air wait for a holder on air; 0 none
        };

        struct View
        {
            State state = State::none;
            int delayMs = 0;
            int cuts = 0; ///< in the last ten minutes
            juce::int64 lastCutUnixMs = 0; ///< 0 when there was none in that time
            bool anotherPageAsks = false; ///< a page on air is kept waiting
            bool holderIsTab = false; ///< the page that holds the stream is outside OBS
            /** How long after its audio stopped a page is seen not to play: a frozen page only once
                its reports have been missing that long, one whose played count stopped once it
                stood still that long; 0 for a fault it reports at once (its context stopped). */
            int seenLateByMs = 0;

            bool operator== (const View& other) const noexcept
            {
                return state == other.state && delayMs == other.delayMs && cuts == other.cuts
                    && lastCutUnixMs == other.lastCutUnixMs && anotherPageAsks == other.anotherPageAsks
                    && holderIsTab == other.holderIsTab && seenLateByMs == other.seenLateByMs;
            }
            bool operator!= (const View& other) const noexcept { return ! (*this == other); }
        };

        static constexpr int firstReportMs = 3000; ///< no first report for this long (its audio graph is built first): frozen
        static constexpr int silentReportsMs = 2000; ///< no report for this long, twice their beat: frozen
        static constexpr int nothingPlayedMs = 2000; ///< audio sent but nothing played this long
        static constexpr int cutsKeptMs = 10 * 60 * 1000;
        /** Pages on air kept waiting this long by a holder on air are more than a transition's
            hand-over: two sources on air want the mix. */
        static constexpr int contestedMs = 5000;

        View update (const Seen& seen, juce::uint32 nowMs, juce::int64 nowUnixMs);

        /** A state in which the page plays the mix, wherever it is. */
        static bool isPlaying (State state) noexcept;

    private:
        State stateOf (const Seen& seen, juce::uint32 nowMs, int& seenLateByMs) const;
        void countCuts (const PageReport& report, juce::int64 nowUnixMs);

        std::optional<PageReport> last;
        juce::uint32 playedChangedAt = 0;
        std::deque<juce::int64> cutTimes; // wall-clock times of the cuts of the last ten minutes
    };

} // namespace lumo::server

#pragma once

#include "PagePlayback.h"

namespace lumo::server
{
    /** What OBS plays of this instance's mix, summed up once for every place that says it: the
        OBS panel, its dot and tooltip when collapsed, the on-air strip and the MIDI light all read
        this one summary, so no two of them can disagree.

        It remembers what one moment cannot show: whether OBS has played since the instance
        started ("waiting" only before that), when it stopped (the alarm stays until a page plays
        again) and when it came back. A page that stops playing on air and another (or the same)
        that plays again within handOverMs is a scene switch, a transition or a reload: no stop.

        Times are the caller's: milliseconds on a steady counter, and the wall clock for the times
        the window shows. One thread (the message thread, on the instance's timer) only. */
    class AirWatch
    {
    public:
        enum class Air
        {
            waiting, ///< no page has played on air since the instance started
            receiving, ///< a page holds the stream and has not reported yet
            plays, ///< on air in OBS (tone: warning while a cut is recent or another page asks)
            playsMuted, ///< on air, but MUTE is on: OBS airs silence
            playsAgain, ///< on air again after a stop, for comebackShownMs
            playsOffAir, ///< a source plays in a scene OBS does not have on air
            playsInBrowser, ///< a browser tab plays: OBS hears nothing of it
            blocked, ///< the browser holds the page's audio context (autoplay): nothing plays
            playsNothing, ///< the page reports that nothing plays
            frozen, ///< the page stopped reporting
            stopped, ///< OBS played, then stopped: the alarm, until a page plays again
            unavailable ///< the server has no port
        };

        /** The colour it is said in. */
        enum class Tone
        {
            idle,
            good,
            warning,
            fault
        };

        /** Why nothing plays on air after a stop: what the page does now. */
        enum class Cause
        {
            none,
            closed, ///< no page holds the stream (or one is just starting)
            offAir,
            inBrowser,
            blocked,
            playsNothing,
            frozen
        };

        struct Summary
        {
            Air air = Air::waiting;
            Tone tone = Tone::idle;
            Cause cause = Cause::none; ///< after a stop
            juce::int64 stoppedAtUnixMs = 0; ///< stopped, and playsAgain: when the audio stopped
            juce::int64 backSinceUnixMs = 0; ///< playsAgain: when it came back
            int delayMs = 0;
            int cuts = 0; ///< in the last ten minutes
            juce::int64 lastCutUnixMs = 0;
            bool anotherPageAsks = false;
            bool blockedInBrowser = false; ///< blocked: in a tab (a click starts it), not in OBS
            /** On air, with no cut in the last minute: the MIDI light. */
            bool playsWithoutRecentCut = false;

            bool operator== (const Summary& other) const noexcept;
            bool operator!= (const Summary& other) const noexcept { return ! (*this == other); }
        };

        struct Seen
        {
            bool serverUnavailable = false;
            PagePlayback::View page;
            bool muted = false;
        };

        static constexpr int handOverMs = 1000;
        static constexpr int comebackShownMs = 60 * 1000;
        static constexpr int recentCutMs = 60 * 1000;

        Summary update (const Seen& seen, juce::uint32 nowMs, juce::int64 nowUnixMs);

    private:
        static Air airBeforeAnyStop (PagePlayback::State state) noexcept;
        static Cause causeOf (PagePlayback::State state) noexcept;
        static Tone toneOf (const Summary& summary) noexcept;

        bool hasPlayed = false;
        bool isStopped = false;
        bool leftAir = false; // since the last tick on air, a hand-over or a stop
        juce::uint32 leftAirMs = 0; // the first tick off air, steady clock
        juce::int64 audioStoppedUnixMs = 0; // when its audio stopped, as the page's state then says
        int lastDelayMs = 0; // on air: what a hand-over keeps showing
        juce::int64 stoppedAtUnixMs = 0;
        juce::int64 backSinceUnixMs = 0;
        juce::uint32 backSinceMs = 0;
        bool cameBack = false;
    };

} // namespace lumo::server

#include "AirWatch.h"

namespace lumo::server
{
    namespace
    {
        using State = PagePlayback::State;

        bool isOnAir (State state) noexcept { return state == State::plays; }
    }

    bool AirWatch::Summary::operator== (const Summary& other) const noexcept
    {
        return air == other.air && tone == other.tone && cause == other.cause && stoppedAtUnixMs == other.stoppedAtUnixMs
            && backSinceUnixMs == other.backSinceUnixMs && delayMs == other.delayMs && cuts == other.cuts
            && lastCutUnixMs == other.lastCutUnixMs && anotherPageAsks == other.anotherPageAsks
            && blockedInBrowser == other.blockedInBrowser && playsWithoutRecentCut == other.playsWithoutRecentCut;
    }

    AirWatch::Air AirWatch::airBeforeAnyStop (State state) noexcept
    {
        switch (state)
        {
            case State::none: return Air::waiting;
            case State::starting: return Air::receiving;
            case State::plays: return Air::plays;
            case State::playsOffAir: return Air::playsOffAir;
            case State::playsInBrowser: return Air::playsInBrowser;
            case State::blocked: return Air::blocked;
            case State::playsNothing: return Air::playsNothing;
            case State::frozen: return Air::frozen;
        }
        return Air::waiting;
    }

    AirWatch::Cause AirWatch::causeOf (State state) noexcept
    {
        switch (state)
        {
            case State::none:
            case State::starting: return Cause::closed;
            case State::playsOffAir: return Cause::offAir;
            case State::playsInBrowser: return Cause::inBrowser;
            case State::blocked: return Cause::blocked;
            case State::playsNothing: return Cause::playsNothing;
            case State::frozen: return Cause::frozen;
            case State::plays: break;
        }
        return Cause::none;
    }


    AirWatch::Tone AirWatch::toneOf (const Summary& s) noexcept
    {
        switch (s.air)
        {
            case Air::waiting:
            case Air::receiving: return Tone::idle;
            case Air::plays:
            case Air::playsAgain: return s.cuts > 0 || s.anotherPageAsks ? Tone::warning : Tone::good;
            case Air::playsMuted:
            case Air::playsOffAir:
            case Air::playsInBrowser: return Tone::warning;
            case Air::blocked:
            case Air::playsNothing:
            case Air::frozen:
            case Air::stopped:
            case Air::unavailable: return Tone::fault;
        }
        return Tone::idle;
    }

    AirWatch::Summary AirWatch::update (const Seen& seen, juce::uint32 nowMs, juce::int64 nowUnixMs)
    {
        const auto state = seen.page.state;
        Summary s;
        s.delayMs = seen.page.delayMs;
        s.cuts = seen.page.cuts;
        s.lastCutUnixMs = seen.page.lastCutUnixMs;
        s.anotherPageAsks = seen.page.anotherPageAsks;
        s.blockedInBrowser = state == State::blocked && seen.page.holderIsTab;

        if (isOnAir (state))
        {
            if (isStopped)
            {
                isStopped = false;
                cameBack = true;
                backSinceMs = nowMs;
                backSinceUnixMs = nowUnixMs;
            }
            hasPlayed = true;
            leftAir = false;
            lastDelayMs = seen.page.delayMs;
        }
        else if (hasPlayed && ! isStopped)
        {
            // The hand-over is timed from the first tick off air (a stalled message thread does
            // not make a scene switch a stop), and the stop from what the page then showed: a page
            // known to be frozen or silent only some time after its audio stopped.
            if (! leftAir)
            {
                leftAir = true;
                leftAirMs = nowMs;
                audioStoppedUnixMs = nowUnixMs - seen.page.seenLateByMs;
            }
            if ((int) (nowMs - leftAirMs) >= handOverMs)
            {
                isStopped = true;
                cameBack = false;
                stoppedAtUnixMs = audioStoppedUnixMs;
            }
        }

        if (cameBack && (int) (nowMs - backSinceMs) >= comebackShownMs)
            cameBack = false;

        if (seen.serverUnavailable)
            s.air = Air::unavailable;
        else if (isStopped)
        {
            s.air = Air::stopped;
            s.cause = causeOf (state);
            s.stoppedAtUnixMs = stoppedAtUnixMs;
        }
        else if (hasPlayed && ! isOnAir (state))
        {
            s.air = Air::plays; // a hand-over under way: no stop yet, the delay OBS had
            s.delayMs = lastDelayMs;
        }
        else
            s.air = airBeforeAnyStop (state);

        if (s.air == Air::plays && cameBack)
        {
            s.air = Air::playsAgain;
            s.stoppedAtUnixMs = stoppedAtUnixMs;
            s.backSinceUnixMs = backSinceUnixMs;
        }
        if ((s.air == Air::plays || s.air == Air::playsAgain) && seen.muted)
            s.air = Air::playsMuted;

        // The MIDI light says what the panel says: lit through a hand-over, dark while muted.
        s.playsWithoutRecentCut = (s.air == Air::plays || s.air == Air::playsAgain)
            && (s.lastCutUnixMs == 0 || nowUnixMs - s.lastCutUnixMs >= recentCutMs);
        s.tone = toneOf (s);
        return s;
    }

} // namespace lumo::server

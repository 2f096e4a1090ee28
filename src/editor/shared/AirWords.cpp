/*
 * Turns a snapshot of facts about the output into the words and colour that show it, in French or
 * English. The facts are the air summary, the server's problem, the settings' save problem and the
 * stream rate. A server problem first overrides the reported state, then the state picks the
 * headline, the short line and the detail, and last a more pressing notice may replace the detail.
 * The tooltip and the two colour lookups only read that finished result. Nothing is kept between
 * calls, so the same facts and language give the same words, apart from the local time zone used
 * for clock times.
 */
#include "AirWords.h"

#include "Texts.h"

namespace lumo::editor::shared
{
    namespace
    {
        using Air = server::AirWatch::Air;
        using Tone = server::AirWatch::Tone;
        using Cause = server::AirWatch::Cause;

        // Null means there is nothing to say about saving, and the caller tests for it before it
        // reads the text.
        const Text* notSavedText (settings::SaveProblem problem)
        {
            switch (problem)
            {
                case settings::SaveProblem::lockHeld: return &texts::settingsNotSavedLockHeld;
                case settings::SaveProblem::notWritable: return &texts::settingsNotSavedNotWritable;
                case settings::SaveProblem::diskFull: return &texts::settingsNotSavedDiskFull;
                case settings::SaveProblem::unreadable: return &texts::settingsNotSavedUnreadable;
                case settings::SaveProblem::none: break;
            }
            return nullptr;
        }

        // The tab flag matters only for a blocked page; the other causes ignore it. A closed page
        // and a stop without a known cause share the closed text, so the caller gets a valid
        // reference in each case.
        const Text& stopDetail (Cause cause, bool inTab)
        {
            switch (cause)
            {
                case Cause::offAir: return texts::stoppedOffAirDetail;
                case Cause::inBrowser: return texts::browserPlaysDetail;
                case Cause::blocked: return inTab ? texts::blockedInTabDetail : texts::blockedInObsDetail;
                case Cause::playsNothing: return texts::playsNothingDetail;
                case Cause::frozen: return texts::frozenDetail;
                case Cause::closed:
                case Cause::none: break;
            }
            return texts::stoppedClosedDetail;
        }

        juce::String formatLine (double rate, bool inFrench)
        {
            return texts::rate (rate, inFrench) + texts::streamFormat.in (inFrench);
        }

        /** Whether the state leaves room for what is not OBS's own: the stream plays as it should. */
        bool isPlainPlaying (const server::AirWatch::Summary& air) noexcept
        {
            // The tone is tested as well as the state, because a stream that plays can still carry
            // a warning or a fault, whose detail must not be covered.
            return (air.air == Air::plays || air.air == Air::playsAgain || air.air == Air::receiving)
                && air.tone != Tone::warning && air.tone != Tone::fault;
        }
    }

    bool AirWords::Facts::operator== (const Facts& other) const noexcept
    {
        // The rate is compared exactly, so even the smallest change makes the facts differ.
        return air == other.air && problem == other.problem && juce::exactlyEqual (streamRate, other.streamRate)
            && saveProblem == other.saveProblem;
    }

    juce::String AirWords::clock (juce::int64 unixMs)
    {
        // Hours and minutes in the computer's local time zone, on the 24-hour clock.
        return juce::Time (unixMs).formatted ("%H:%M");
    }

    juce::String AirWords::duration (juce::int64 ms, bool inFrench)
    {
        const auto nbsp = juce::String::fromUTF8 ("\xc2\xa0");
        // Rounds to the nearest second but never below one: 1499 ms gives 1, 1500 ms gives 2, and
        // 0 or a negative span gives 1.
        const auto seconds = juce::jmax ((juce::int64) 1, (ms + 500) / 1000);
        if (seconds < 60)
            return juce::String (seconds) + (inFrench ? nbsp : " ") + "s";
        // From here on the remainder is dropped, not rounded: 119 s reads as 1 min. The rounding
        // above comes first, so 59500 ms is already 60 s and reads as 1 min.
        const auto minutes = seconds / 60;
        if (minutes < 60)
            return juce::String (minutes) + (inFrench ? nbsp : " ") + "min";
        // The minutes are padded to two digits: 3900000 ms is 3900 s, then 65 min, shown as "1 h
        // 05". Hours do not roll over into days.
        return juce::String (minutes / 60) + (inFrench ? nbsp : " ") + "h" + (inFrench ? nbsp : " ") + juce::String (minutes % 60).paddedLeft ('0', 2);
    }

    AirWords AirWords::of (const Facts& facts, bool inFrench)
    {
        // The server's problem is known the moment a start fails, before the next summary.
        auto air = facts.air;
        if (facts.problem.isProblem())
        {
            // Changes the local copy, so the tests after the switch see a state that does not
            // play, and no notice about cuts, another page or saving can replace the server's
            // problem.
            air.air = Air::unavailable;
            air.tone = Tone::fault;
        }
        AirWords words;
        // Any tone but fault and good starts as a warning. This must come before the switch, where
        // a state may set its own colour.
        words.colour = air.tone == Tone::fault ? Colour::danger : air.tone == Tone::good ? Colour::success : Colour::warning;
        const auto at = [] (juce::int64 unixMs) { return clock (unixMs); };

        switch (air.air)
        {
            case Air::unavailable:
                words.headline = words.line = texts::outputUnavailable.in (inFrench);
                words.detail = texts::serverProblem (facts.problem, inFrench);
                break;
            case Air::waiting:
                words.headline = words.line = texts::waitingForObs.in (inFrench);
                words.detail = texts::addBrowserSource.in (inFrench);
                break;
            case Air::receiving:
                // Receiving counts as success whatever its tone; only the save notice below can
                // turn it back to a warning.
                words.colour = Colour::success;
                words.headline = words.line = texts::obsReceiving.in (inFrench);
                words.detail = formatLine (facts.streamRate, inFrench);
                break;
            case Air::plays:
                // The page's first report comes before it has a delay to give.
                words.headline = air.delayMs > 0 ? texts::obsPlays (air.delayMs, inFrench) : texts::obsReceiving.in (inFrench);
                words.line = air.delayMs > 0 ? texts::obsPlaysShort (air.delayMs, inFrench) : texts::obsReceiving.in (inFrench);
                words.detail = formatLine (facts.streamRate, inFrench);
                break;
            case Air::playsAgain:
                // The length of the silence is the return time less the stop time: stopped at
                // 12:00:00 and back at 12:01:30 gives 90 s, shown as 1 min.
                words.headline = texts::playsAgain (at (air.backSinceUnixMs), duration (air.backSinceUnixMs - air.stoppedAtUnixMs, inFrench), inFrench);
                words.line = texts::playsAgainShort (at (air.backSinceUnixMs), inFrench);
                words.detail = texts::stoppedAt (at (air.stoppedAtUnixMs), inFrench) + " · " + formatLine (facts.streamRate, inFrench);
                break;
            case Air::playsMuted:
                words.headline = words.line = texts::onAirMuted.in (inFrench);
                words.detail = texts::onAirMutedDetail.in (inFrench);
                break;
            case Air::playsOffAir:
                words.headline = texts::obsPlaysOffAir.in (inFrench);
                words.line = texts::obsPlaysOffAirShort.in (inFrench);
                words.detail = texts::playsOffAirDetail.in (inFrench);
                break;
            case Air::playsInBrowser:
                words.headline = texts::browserPlays.in (inFrench);
                words.line = texts::browserPlaysShort.in (inFrench);
                words.detail = texts::browserPlaysDetail.in (inFrench);
                break;
            case Air::blocked:
                words.headline = texts::soundBlocked.in (inFrench);
                words.line = texts::soundBlockedShort.in (inFrench);
                words.detail = (air.blockedInBrowser ? texts::blockedInTabDetail : texts::blockedInObsDetail).in (inFrench);
                break;
            case Air::playsNothing:
                words.headline = words.line = texts::obsPlaysNothing.in (inFrench);
                words.detail = texts::playsNothingDetail.in (inFrench);
                break;
            case Air::frozen:
                words.headline = texts::obsPageFrozen.in (inFrench);
                words.line = texts::obsPageFrozenShort.in (inFrench);
                words.detail = texts::frozenDetail.in (inFrench);
                break;
            case Air::stopped:
                words.headline = texts::obsStoppedAt (at (air.stoppedAtUnixMs), inFrench);
                words.line = texts::obsStoppedShort (at (air.stoppedAtUnixMs), inFrench);
                words.detail = stopDetail (air.cause, air.blockedInBrowser).in (inFrench);
                break;
        }

        // What a broadcaster must not miss comes before the stream's format: another page asking,
        // a cut of the last ten minutes (made while the window was closed too).
        const auto playing = air.air == Air::plays || air.air == Air::playsAgain;
        // The order of these branches is the priority: a request from another page hides the cuts,
        // and either hides the save notice. Receiving is left out of this test, yet it can still
        // show the save notice.
        if (playing && air.anotherPageAsks)
            words.detail = texts::anotherPageAsks.in (inFrench);
        else if (playing && air.cuts > 0)
            words.detail = texts::cuts (air.cuts, juce::Time (air.lastCutUnixMs), inFrench);
        // Below anything of OBS's own: only where the stream's format would be.
        else if (const auto* notSaved = notSavedText (facts.saveProblem); notSaved != nullptr && isPlainPlaying (air))
        {
            // Only the detail and the colour change; the headline and the short line go on saying
            // that the stream plays or is received.
            words.detail = notSaved->in (inFrench);
            words.colour = Colour::warning;
        }

        return words;
    }

    juce::String AirWords::tooltip() const
    {
        // Without a detail the headline stands alone, so the tooltip has no empty second line.
        return detail.isEmpty() ? headline : headline + "\n" + detail;
    }

    const char* AirWords::nameOf (Colour colour) noexcept
    {
        switch (colour)
        {
            // The names are string literals, so the pointer stays valid after this object is gone.
            case Colour::success: return "success";
            case Colour::danger: return "danger";
            case Colour::warning: break;
        }
        return "warning";
    }

    juce::Colour AirWords::in (const ThemePalette& palette) const noexcept
    {
        // Pairs each colour with its palette entry as the name lookup does with its word, warning
        // being the fallback in both; a new colour needs a case in each.
        switch (colour)
        {
            case Colour::success: return palette.success;
            case Colour::danger: return palette.danger;
            case Colour::warning: break;
        }
        return palette.warning;
    }

} // namespace lumo::editor::shared

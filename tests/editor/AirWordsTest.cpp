// What the window says of OBS, word for word in both languages, from the one summary of what OBS
// plays: the panel's title and detail, the strip's line, and the colour all of them show.
#include "editor/shared/AirWords.h"

#include <gtest/gtest.h>

namespace
{
    using lumo::editor::shared::AirWords;
    using lumo::server::AirWatch;
    using lumo::settings::SaveProblem;
    using Air = AirWatch::Air;
    using Tone = AirWatch::Tone;
    using Cause = AirWatch::Cause;
    using Colour = AirWords::Colour;

    /** A time today at hh:mm, local, as the window shows it. */
    juce::int64 at (int hours, int minutes, int seconds = 0)
    {
        // juce::Time counts months from 0, and the final true asks for local time, so a row built
        // from 21:42 reads back as 21:42 whatever zone the machine is in.
        return juce::Time (2027, 0, 3, hours, minutes, seconds, 0, true).toMilliseconds();
    }

    // Fills in a summary from the parts a row cares about. Whatever a row leaves out stays at no
    // cause and zero times, so its expected words follow from what it names.
    AirWatch::Summary summary (Air air, Tone tone, Cause cause = Cause::none, juce::int64 stopped = 0, juce::int64 back = 0)
    {
        AirWatch::Summary s;
        s.air = air;
        s.tone = tone;
        s.cause = cause;
        s.stoppedAtUnixMs = stopped;
        s.backSinceUnixMs = back;
        // The plays rows show the 68 as "delay ≈ 68 ms"; the playsAgain rows carry it too, but
        // expect the length of the stop in its place. The other states get 0.
        s.delayMs = air == Air::plays || air == Air::playsAgain ? 68 : 0;
        return s;
    }

    // Takes and returns the summary by value, so it can wrap summary() inside a table row; the
    // tone stays as that call set it.
    AirWatch::Summary withCut (AirWatch::Summary s)
    {
        s.cuts = 1;
        s.lastCutUnixMs = at (21, 40);
        return s;
    }

    // Tells the two blocked rows apart: with the flag the detail asks for a click in the tab,
    // without it the advice is about the audio of the source in OBS.
    AirWatch::Summary inTab (AirWatch::Summary s)
    {
        s.blockedInBrowser = true;
        return s;
    }

    struct Row
    {
        AirWatch::Summary air;
        // A failed save gives way to trouble on air. With OBS playing well, diskFull replaces the
        // detail and turns success into warning, but headline and line stay; with OBS stopped or
        // playing off air, the detail keeps to that trouble.
        SaveProblem saveProblem;
        bool french;
        Colour colour;
        // The three texts are UTF-8 literals, so they go through fromUTF8 before a comparison. For
        // playsAgain the headline also gives the gap between the two times: 21:42:10 to 21:42:50
        // is 40 s, 21:30 to 21:43 is 13 min.
        const char* headline;
        const char* line;
        const char* detail;
    };

    const auto none = SaveProblem::none;

    // clang-format off
    const Row rows[] {
        { summary (Air::waiting, Tone::idle), none, false, Colour::warning, "Waiting for OBS", "Waiting for OBS", "Add a Browser source with this address in OBS." },
        { summary (Air::plays, Tone::good), none, false, Colour::success, "OBS plays · delay ≈ 68 ms", "OBS plays · 68 ms", "48 kHz stereo, uncompressed" },
        { summary (Air::plays, Tone::good), none, true, Colour::success, "OBS joue le son · retard ≈ 68 ms", "OBS joue · 68 ms", "48 kHz stéréo, sans compression" },
        { withCut (summary (Air::plays, Tone::warning)), none, false, Colour::warning, "OBS plays · delay ≈ 68 ms", "OBS plays · 68 ms", "1 cut in the last 10 minutes, at 21:40" },
        { summary (Air::playsMuted, Tone::warning), none, false, Colour::warning, "On air: muted", "On air: muted", "MUTE is on: OBS airs silence." },
        { summary (Air::playsMuted, Tone::warning), none, true, Colour::warning, "À l’antenne : muet", "À l’antenne : muet", "MUTE est activé : OBS diffuse du silence." },
        { summary (Air::stopped, Tone::fault, Cause::closed, at (21, 42)), none, false, Colour::danger, "OBS stopped playing at 21:42", "OBS stopped at 21:42", "The page in OBS closed: check the Browser source, or refresh it." },
        { summary (Air::stopped, Tone::fault, Cause::closed, at (21, 42)), none, true, Colour::danger, "OBS a cessé de jouer à 21:42", "OBS arrêté à 21:42", "La page d’OBS s’est fermée : vérifiez la source Navigateur, ou actualisez-la." },
        { summary (Air::stopped, Tone::fault, Cause::frozen, at (21, 42)), none, false, Colour::danger, "OBS stopped playing at 21:42", "OBS stopped at 21:42", "Its stream is open but it stopped reporting: refresh the source in OBS." },
        { summary (Air::stopped, Tone::fault, Cause::offAir, at (21, 42)), none, false, Colour::danger, "OBS stopped playing at 21:42", "OBS stopped at 21:42", "Its source left the scene on air: put it back in the scene on air." },
        { summary (Air::stopped, Tone::fault, Cause::closed, at (21, 42)), SaveProblem::diskFull, false, Colour::danger, "OBS stopped playing at 21:42", "OBS stopped at 21:42", "The page in OBS closed: check the Browser source, or refresh it." },
        { summary (Air::playsAgain, Tone::good, Cause::none, at (21, 42, 10), at (21, 42, 50)), none, false, Colour::success, "OBS plays again since 21:42 · stopped 40 s", "OBS plays again since 21:42", "Stopped at 21:42 · 48 kHz stereo, uncompressed" },
        { summary (Air::playsAgain, Tone::good, Cause::none, at (21, 30), at (21, 43)), none, true, Colour::success, "OBS rejoue depuis 21:43 · coupé pendant 13 min", "OBS rejoue depuis 21:43", "Arrêté à 21:30 · 48 kHz stéréo, sans compression" },
        { inTab (summary (Air::blocked, Tone::fault)), none, false, Colour::danger, "The browser holds the sound back", "Sound held back", "The page waits for a click before it plays: click in its tab." },
        { summary (Air::blocked, Tone::fault), none, true, Colour::danger, "Le navigateur retient le son", "Son retenu", "OBS ne laisse pas la page jouer : vérifiez l’audio de la source, puis actualisez-la." },
        { summary (Air::plays, Tone::good), SaveProblem::diskFull, false, Colour::warning, "OBS plays · delay ≈ 68 ms", "OBS plays · 68 ms", "Settings not saved: the disk is full. Trying again." },
        { summary (Air::playsOffAir, Tone::warning), SaveProblem::diskFull, false, Colour::warning, "OBS plays it off air", "OBS off air", "The source that plays it is in a scene that is not on air: put it in the scene on air." },
    };
    // clang-format on

    TEST (AirWords, EachPlaceSaysTheSameOfWhatOBSPlays)
    {
        for (const auto& row : rows)
        {
            const auto words = AirWords::of ({ row.air, {}, 48000.0, row.saveProblem }, row.french);
            SCOPED_TRACE (row.headline);
            // French keeps its non-breaking spaces before a unit; the table writes plain ones.
            const auto plain = [] (const juce::String& text) { return text.replace (juce::String::fromUTF8 ("\xc2\xa0"), " "); };
            // Only the produced text is made plain, so these checks pass with either kind of
            // space; the duration test below pins the exact bytes.
            EXPECT_EQ (plain (words.headline), juce::String::fromUTF8 (row.headline));
            EXPECT_EQ (plain (words.line), juce::String::fromUTF8 (row.line));
            EXPECT_EQ (plain (words.detail), juce::String::fromUTF8 (row.detail));
            EXPECT_EQ (words.colour, row.colour);
        }
    }

    TEST (AirWords, ALengthOfTimeReadsShort)
    {
        EXPECT_EQ (AirWords::duration (40'000, false), "40 s");
        // A stop shorter than a second still reads as 1 s rather than 0 s.
        EXPECT_EQ (AirWords::duration (300, false), "1 s");
        // That is 785 000 ms: from a minute up, the 5 s left over are dropped.
        EXPECT_EQ (AirWords::duration (13 * 60'000 + 5'000, false), "13 min");
        // Past an hour the minutes take two digits: 65 min is 1 h and 5 min, written 05.
        EXPECT_EQ (AirWords::duration (65 * 60'000, false), "1 h 05");
        // French must put a non-breaking space before the unit where English has a plain one.
        EXPECT_EQ (AirWords::duration (40'000, true), juce::String::fromUTF8 ("40\xc2\xa0s"));
    }

} // namespace

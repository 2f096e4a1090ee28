#include "Texts.h"
#include "../../common/Language.h"
#include "../../midi/MidiMapping.h"

#include <cmath>

namespace lumo::editor::shared
{
    juce::String Text::get() const { return common::chooseText (french, english); }

    juce::String Text::in (bool inFrench) const { return juce::String::fromUTF8 (inFrench ? french : english); }

    namespace texts
    {
        namespace
        {
            using Kind = server::ServerProblem::Kind;

            /** A text with the port in it: French before the port, English before it, and what
                follows it in each. */
            juce::String aroundPort (int port, bool inFrench, Text before, Text after)
            {
                return before.in (inFrench) + juce::String (port) + after.in (inFrench);
            }
        }

        juce::String loudness (float value, bool inFrench)
        {
            // Below -100 LUFS is silence to any ear, and would not fit the readout.
            if (! std::isfinite (value) || value <= -99.95f)
                return juce::String::fromUTF8 ("—");

            // The sign follows the text: -0.04 reads "0.0", not "-0.0".
            const auto tenths = (int) std::lround (value * 10.0f);
            const auto text = (tenths < 0 ? "-" : "") + juce::String (std::abs (tenths) / 10) + "." + juce::String (std::abs (tenths) % 10);
            return inFrench ? text.replaceCharacter ('.', ',') : text;
        }

        juce::String readoutTarget (int lufs, bool inFrench)
        {
            if (lufs == 0)
                return Text { "sans cible", "no target" }.in (inFrench);
            return juce::String::fromUTF8 (inFrench ? "cible " : "target ") + juce::String (lufs);
        }

        juce::String midiLearned (int learned, int of, bool inFrench)
        {
            if (inFrench)
                return juce::String (learned) + " sur " + juce::String (of) + (learned > 1 ? " apprises" : " apprise");
            return juce::String (learned) + " of " + juce::String (of) + " learned";
        }

        juce::String resetAgo (const juce::String& duration, bool inFrench)
        {
            return inFrench ? juce::String::fromUTF8 ("Réinitialisé il y a ") + duration : "Reset " + duration + " ago";
        }

        juce::String targetLufs (int lufs, bool inFrench)
        {
            return juce::String::fromUTF8 (inFrench ? "Cible " : "Target ") + juce::String (lufs) + juce::String::fromUTF8 (inFrench ? "\xc2\xa0LUFS" : " LUFS");
        }

        juce::String loudnessTargetChoice (int lufs, bool inFrench)
        {
            return lufs == 0 ? noLoudnessTarget.in (inFrench) : juce::String (lufs);
        }

        juce::String percent (int value) { return juce::String (value) + (common::isFrench() ? " %" : "%"); }

        juce::String rate (double sampleRate, bool inFrench)
        {
            const auto kilohertz = sampleRate / 1000.0;
            auto shown = std::abs (sampleRate - 44100.0) <= 1.0 ? juce::String (kilohertz, 1) : juce::String (kilohertz, 0);
            return inFrench ? shown.replaceCharacter ('.', ',') : shown;
        }

        juce::String describeMidiMapping (int mapping) { return describeMidiMapping (mapping, common::isFrench()); }

        juce::String describeMidiMapping (int mapping, bool inFrench)
        {
            namespace midimapping = midi::midimapping;

            if (mapping < 0)
                return Text { "non assigné", "not assigned" }.in (inFrench);

            return juce::String (midimapping::kindOf (mapping) == midimapping::controlChange ? "CC " : "Note ")
                + juce::String (midimapping::numberOf (mapping))
                + Text { ", canal ", ", channel " }.in (inFrench)
                + juce::String (midimapping::channelOf (mapping));
        }

        juce::String serverProblem (const server::ServerProblem& problem, bool inFrench)
        {
            switch (problem.kind)
            {
                case Kind::portBusy:
                    return aroundPort (problem.port, inFrench, { "Le port ", "Port " },
                        { " est déjà utilisé (une autre application, ou une autre instance de LUMO). Choisissez-en un autre dans les réglages.",
                            " is already in use (another application, or another LUMO instance). Please choose another one in the settings." });
                case Kind::portReserved:
                    return aroundPort (problem.port, inFrench, { "Le port ", "Port " },
                        { " est réservé par le système (Hyper-V, WSL ou un autre service). Choisissez-en un autre dans les réglages.",
                            " is reserved by the system (Hyper-V, WSL or another service). Please choose another one in the settings." });
                case Kind::noFreeAutomaticPort:
                    return Text { "Aucun port libre entre 47100 et 47109 : choisissez-en un autre dans les réglages.",
                        "No free port between 47100 and 47109: please choose another one in the settings." }
                        .in (inFrench);
                case Kind::none: break;
            }
            return {};
        }

        juce::String obsPlays (int delayMs, bool inFrench)
        {
            return inFrench ? juce::String::fromUTF8 ("OBS joue le son · retard\xc2\xa0≈\xc2\xa0") + juce::String (delayMs) + juce::String::fromUTF8 ("\xc2\xa0ms")
                            : juce::String::fromUTF8 ("OBS plays · delay ≈ ") + juce::String (delayMs) + " ms";
        }

        juce::String obsPlaysShort (int delayMs, bool inFrench)
        {
            return juce::String::fromUTF8 (inFrench ? "OBS joue · " : "OBS plays · ") + juce::String (delayMs)
                + juce::String::fromUTF8 (inFrench ? "\xc2\xa0ms" : " ms");
        }

        juce::String obsStoppedAt (const juce::String& at, bool inFrench)
        {
            return juce::String::fromUTF8 (inFrench ? "OBS a cessé de jouer à " : "OBS stopped playing at ") + at;
        }

        juce::String obsStoppedShort (const juce::String& at, bool inFrench)
        {
            return juce::String::fromUTF8 (inFrench ? "OBS arrêté à " : "OBS stopped at ") + at;
        }

        juce::String playsAgain (const juce::String& since, const juce::String& stoppedFor, bool inFrench)
        {
            return inFrench ? juce::String::fromUTF8 ("OBS rejoue depuis ") + since + juce::String::fromUTF8 (" · coupé pendant ") + stoppedFor
                            : juce::String::fromUTF8 ("OBS plays again since ") + since + juce::String::fromUTF8 (" · stopped ") + stoppedFor;
        }

        juce::String playsAgainShort (const juce::String& since, bool inFrench)
        {
            return juce::String::fromUTF8 (inFrench ? "OBS rejoue depuis " : "OBS plays again since ") + since;
        }

        juce::String stoppedAt (const juce::String& at, bool inFrench)
        {
            return juce::String::fromUTF8 (inFrench ? "Arrêté à " : "Stopped at ") + at;
        }

        juce::String cuts (int count, juce::Time last, bool inFrench)
        {
            const auto at = last.formatted ("%H:%M");
            if (inFrench)
                return count == 1 ? juce::String::fromUTF8 ("1 coupure ces 10 dernières minutes, à ") + at
                                  : juce::String (count) + juce::String::fromUTF8 (" coupures ces 10 dernières minutes, la dernière à ") + at;
            return count == 1 ? "1 cut in the last 10 minutes, at " + at
                              : juce::String (count) + " cuts in the last 10 minutes, last at " + at;
        }

        juce::String serverProblemShort (const server::ServerProblem& problem, bool inFrench)
        {
            // The page hides the panel that gives the whole reason: the row says which it is.
            switch (problem.kind)
            {
                case Kind::portBusy: return Text { "Port déjà utilisé : choisissez-en un autre.", "Port already in use: choose another one." }.in (inFrench);
                case Kind::portReserved: return Text { "Port réservé au système : changez-le.", "Port reserved by the system: change it." }.in (inFrench);
                case Kind::noFreeAutomaticPort: return Text { "47100 à 47109 occupés : choisissez un port.", "47100 to 47109 all taken: choose a port." }.in (inFrench);
                case Kind::none: break;
            }
            return {};
        }
    }

} // namespace lumo::editor::shared

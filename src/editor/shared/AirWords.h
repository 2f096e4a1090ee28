#pragma once

#include "ThemePalette.h"
#include "../../server/AirWatch.h"
#include "../../server/ServerProblem.h"
#include "../../settings/SharedSettingsFile.h"

#include <juce_core/juce_core.h>

namespace lumo::editor::shared
{
    /** What the window says of OBS, one set of words and one colour for every place that says it:
        the OBS panel's title and detail line, its dot and tooltip when collapsed, and the on-air
        strip's line over the other pages. Made from the one summary of what OBS plays
        (server::AirWatch), the server's problem, and a settings save that failed, which is said
        below any fault of OBS's. */
    struct AirWords
    {
        enum class Colour
        {
            success,
            warning,
            danger
        };

        /** What they are made from. */
        struct Facts
        {
            server::AirWatch::Summary air;
            server::ServerProblem problem;
            double streamRate = 48000.0;
            settings::SaveProblem saveProblem = settings::SaveProblem::none;

            bool operator== (const Facts& other) const noexcept;
            bool operator!= (const Facts& other) const noexcept { return ! (*this == other); }
        };

        Colour colour = Colour::warning;
        juce::String headline; ///< the panel's title
        juce::String line; ///< the strip's one line, and the start of the collapsed panel's tooltip
        juce::String detail; ///< the panel's detail line (two lines at most)

        static AirWords of (const Facts& facts, bool inFrench);

        /** The collapsed panel's tooltip: the title, then why. */
        juce::String tooltip() const;

        juce::Colour in (const ThemePalette& palette) const noexcept;

        /** "success", "warning" or "danger" (tools). */
        static const char* nameOf (Colour colour) noexcept;

        /** A clock time as the window shows it, in local time: "21:42". */
        static juce::String clock (juce::int64 unixMs);

        /** A length of time, short: "40 s", "12 min", "1 h 05". */
        static juce::String duration (juce::int64 ms, bool inFrench);
    };

} // namespace lumo::editor::shared

#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace lumo::server
{
    /** What the page that holds the stream says of its playing, about once a second, as the
        query of a request for "/obs-report". Only numbers and a few known words are read: a
        report of any other shape is refused whole. */
    struct PageReport
    {
        enum class Context
        {
            running,
            suspended,
            closed,
            interrupted
        };

        enum class Path
        {
            ring,
            messages
        };

        enum class OnAir
        {
            yes,
            no,
            unknown
        };

        juce::uint64 stream = 0; ///< the token of the stream the page holds
        juce::int64 played = 0; ///< frames played to the output
        juce::int64 underruns = 0;
        juce::int64 skips = 0;
        int reserveMs = 0;
        int ppm = 0; ///< the page's speed correction, signed
        int delayMs = 0; ///< the delay the page shows; 0 before it has one
        Context context = Context::running;
        int rate = 0; ///< the audio context's rate
        Path path = Path::ring;
        OnAir onAir = OnAir::unknown;

        /** "stream=<16 hex digits>&played=…&underruns=…&skips=…&reserve=…&ppm=…&delay=…&context=…
            &rate=…&path=…&onair=…", every key once and in this order; nothing for anything else. */
        static std::optional<PageReport> parse (const juce::String& query);
    };

} // namespace lumo::server

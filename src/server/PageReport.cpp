#include "PageReport.h"

namespace lumo::server
{
    namespace
    {
        constexpr const char* keys[] { "stream", "played", "underruns", "skips", "reserve", "ppm", "delay", "context", "rate", "path", "onair" };

        /** Plain decimal digits, perhaps a minus sign where one may be, within bounds. */
        std::optional<juce::int64> number (const juce::String& text, juce::int64 lowest, juce::int64 highest)
        {
            const auto digits = text.startsWithChar ('-') && lowest < 0 ? text.substring (1) : text;
            if (digits.isEmpty() || digits.length() > 15 || ! digits.containsOnly ("0123456789"))
                return std::nullopt;

            const auto value = text.getLargeIntValue();
            return value >= lowest && value <= highest ? std::optional<juce::int64> (value) : std::nullopt;
        }

        template <typename Word>
        std::optional<Word> word (const juce::String& text, std::initializer_list<std::pair<const char*, Word>> words)
        {
            for (const auto& [name, value] : words)
                if (text == name)
                    return value;
            return std::nullopt;
        }

        std::optional<juce::uint64> token (const juce::String& text)
        {
            if (text.length() != 16 || ! text.containsOnly ("0123456789abcdef"))
                return std::nullopt;
            return (juce::uint64) text.getHexValue64();
        }
    }

    std::optional<PageReport> PageReport::parse (const juce::String& query)
    {
        const auto pairs = juce::StringArray::fromTokens (query, "&", {});
        if (pairs.size() != (int) std::size (keys))
            return std::nullopt;

        juce::StringArray values;
        for (int i = 0; i < pairs.size(); ++i)
        {
            if (pairs[i].upToFirstOccurrenceOf ("=", false, false) != keys[i] || ! pairs[i].containsChar ('='))
                return std::nullopt;
            values.add (pairs[i].fromFirstOccurrenceOf ("=", false, false));
        }

        constexpr juce::int64 count = 1LL << 50, milliseconds = 600000;
        const auto stream = token (values[0]);
        const auto played = number (values[1], 0, count);
        const auto underruns = number (values[2], 0, count);
        const auto skips = number (values[3], 0, count);
        const auto reserve = number (values[4], 0, milliseconds);
        const auto ppm = number (values[5], -1000000, 1000000);
        const auto delay = number (values[6], 0, milliseconds);
        const auto context = word<Context> (values[7], { { "running", Context::running }, { "suspended", Context::suspended }, { "closed", Context::closed }, { "interrupted", Context::interrupted } });
        const auto rate = number (values[8], 0, 1000000);
        const auto path = word<Path> (values[9], { { "ring", Path::ring }, { "messages", Path::messages } });
        const auto onAir = word<OnAir> (values[10], { { "1", OnAir::yes }, { "0", OnAir::no }, { "unknown", OnAir::unknown } });

        if (! (stream && played && underruns && skips && reserve && ppm && delay && context && rate && path && onAir))
            return std::nullopt;

        return PageReport { *stream, *played, *underruns, *skips, (int) *reserve, (int) *ppm, (int) *delay, *context, (int) *rate, *path, *onAir };
    }

} // namespace lumo::server

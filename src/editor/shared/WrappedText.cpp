/*
 * Breaks text into lines by trial layout and draws them. A word joins the current line as long as
 * the longer line still lays out whole. showsWhole repeats that wrapping and tests the result, so
 * its answer holds for drawLines only with the same font, width and line limit. drawLines measures
 * nothing and uses the font already set on the Graphics.
 */
#include "WrappedText.h"

#include "Wordmark.h"

namespace lumo::editor::shared
{
    namespace
    {
        int glyphCount (const juce::Font& font, const juce::String& line, float width)
        {
            juce::GlyphArrangement glyphs;
            // No ellipsis here: its dots would be counted as glyphs and upset the comparison.
            glyphs.addCurtailedLineOfText (font, line, 0.0f, 0.0f, width, false);
            return glyphs.getNumGlyphs();
        }
    }

    bool fitsOnOneLine (const juce::Font& font, const juce::String& line, float width)
    {
        // Shaping may join letters into one glyph, so glyphs are compared with glyphs; a word
        // longer than the line may be kept whole and run past its end, hence the width too.
        return glyphCount (font, line, width) == glyphCount (font, line, 1.0e6f) && visibleTextWidth (font, line) <= width;
    }

    juce::StringArray wrapText (const juce::Font& font, const juce::String& text, float width)
    {
        juce::StringArray lines;
        juce::String line;

        for (const auto& word : juce::StringArray::fromTokens (text, " ", {}))
        {
            // Two spaces in a row give an empty token; skipping it leaves one space between the
            // words.
            if (word.isEmpty())
                continue;

            const auto longer = line.isEmpty() ? word : line + " " + word;
            // The first word of a line is taken untested, or a word too wide would put an empty
            // line before itself.
            if (line.isEmpty() || fitsOnOneLine (font, longer, width))
            {
                line = longer;
                continue;
            }

            lines.add (line);
            line = word;
        }

        if (line.isNotEmpty())
            lines.add (line);

        return lines;
    }

    bool showsWhole (const juce::Font& font, const juce::String& text, float width, int maxLines)
    {
        const auto lines = wrapText (font, text, width);
        if (lines.size() > maxLines)
            return false;

        for (const auto& line : lines)
            if (! fitsOnOneLine (font, line, width))
                return false;

        return true;
    }

    void drawLines (juce::Graphics& g, const juce::StringArray& lines, int maxLines, juce::Rectangle<float> firstLine, float lineStep,
                    juce::Justification justification)
    {
        const auto shown = juce::jmin (lines.size(), maxLines);
        for (int i = 0; i < shown; ++i)
        {
            const auto last = i == shown - 1 && lines.size() > shown;
            const auto line = last ? lines.joinIntoString (" ", i) : lines[i];
            g.drawText (line, firstLine.translated (0.0f, lineStep * (float) i), justification, last);
        }
    }

} // namespace lumo::editor::shared

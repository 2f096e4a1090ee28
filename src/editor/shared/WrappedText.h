#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumo::editor::shared
{
    /** Whether a line, laid out as drawText lays it out, keeps every glyph within the width:
        drawText silently drops what does not fit, with or without an ellipsis. */
    bool fitsOnOneLine (const juce::Font& font, const juce::String& line, float width);

    /** The text broken at spaces into lines that each fit the width; a single word wider than the
        width stays on a line of its own, which then does not fit. */
    juce::StringArray wrapText (const juce::Font& font, const juce::String& text, float width);

    /** True when the text shows whole in at most maxLines lines of that width. */
    bool showsWhole (const juce::Font& font, const juce::String& text, float width, int maxLines);

    /** Draws lines one under the other, the first in firstLine, each next one lineStep lower.
        More lines than maxLines never happen for LUMO's own texts (the tests measure them all);
        should one come, the last line shown ends in an ellipsis rather than run into its
        neighbours. */
    void drawLines (juce::Graphics& g, const juce::StringArray& lines, int maxLines, juce::Rectangle<float> firstLine, float lineStep,
                    juce::Justification justification);

} // namespace lumo::editor::shared

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumo::editor::shared
{
    class LumoLookAndFeel;

    /** The logo mark's outline, laid out in a box 0.93186337 times as wide as it is high. */
    juce::Path parseLogoPath();

    constexpr float logoAspect = 0.93186337f;

    /** The distance from a line's start to the right edge of its visible glyphs (0 for none). */
    float visibleTextWidth (const juce::Font& font, const juce::String& text);

    /** Paints one line of text with its first glyph at x and its baseline at baseline; returns
        the distance from x to the right edge of its visible glyphs. */
    float drawTextRun (juce::Graphics& g, const juce::Font& font, const juce::String& text, float x, float baseline,
                       juce::Colour colour);

    /** The brand block: the logo mark, "LUMO", a divider and the two-line tagline, scaled as a
        whole by height / 58 and the tagline's letters further by taglineScale. */
    void drawWordmark (juce::Graphics& g, const LumoLookAndFeel& lookAndFeel, const juce::Path& logo, float x, float y,
                       float height, float taglineScale);

} // namespace lumo::editor::shared

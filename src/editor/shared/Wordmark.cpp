/*
 * Paints the brand block from left to right, placing each piece from the measured end of the one
 * before. A text run is laid out as glyphs and drawn, and the distance to its last visible edge
 * tells the next run where to start. The logo comes in as an already parsed path, so painting
 * parses nothing. The lengths are laid out for a block 58 units high and multiplied by one scale.
 */
#include "Wordmark.h"

#include "LumoLookAndFeel.h"

namespace lumo::editor::shared
{
    namespace
    {
        // A ring with an off-centre light in it, in a 93.186337 x 100 box.
        constexpr const char* logoPathData =
            "M 46.593 4 A 46 46 0 1 1 46.593 96 A 46 46 0 1 1 46.593 4 Z "
            "M 58 20 A 30 30 0 1 0 58 80 A 30 30 0 1 0 58 20 Z "
            "M 58 37 A 13 13 0 1 1 58 63 A 13 13 0 1 1 58 37 Z";

        // The tagline: each word an initial and the rest, the initials spelling the name.
        constexpr const char* taglineWords[][2] { { "L", "ive" }, { "U", "nified" }, { "M", "ix" }, { "O", "utput" } };

        // The kerning is a proportion of the font's height: 0.07 at height 50 adds 3.5 between
        // letters.
        juce::Font jost (const juce::Typeface::Ptr& face, float height, float kerning)
        {
            return juce::Font (juce::FontOptions (face).withHeight (height)).withExtraKerningFactor (kerning);
        }
    }

    juce::Path parseLogoPath()
    {
        auto path = juce::Drawable::parseSVGPath (logoPathData);
        // With this rule the direction of each circle matters. The second circle runs against the
        // first, so the count inside it is 1 - 1 = 0 and the ring stays open; the third runs with
        // the first and brings it back to 1, filled.
        path.setUsingNonZeroWinding (true);
        return path;
    }

    namespace
    {
        // Trailing spaces add nothing, while leading ones count, since the distance starts at x: a
        // run at 20 whose last letter ends at 65 gives 45.
        float rightEdgeOfVisibleGlyphs (juce::GlyphArrangement& glyphs, float x)
        {
            juce::Rectangle<float> visible;
            for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
                if (! glyphs.getGlyph (i).isWhitespace())
                    visible = visible.isEmpty() ? glyphs.getGlyph (i).getBounds() : visible.getUnion (glyphs.getGlyph (i).getBounds());

            return visible.isEmpty() ? 0.0f : visible.getRight() - x;
        }
    }

    float visibleTextWidth (const juce::Font& font, const juce::String& text)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        return rightEdgeOfVisibleGlyphs (glyphs, 0.0f);
    }

    // The colour stays set on g afterwards.
    float drawTextRun (juce::Graphics& g, const juce::Font& font, const juce::String& text, float x, float baseline,
                       juce::Colour colour)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, x, baseline);
        g.setColour (colour);
        glyphs.draw (g);
        return rightEdgeOfVisibleGlyphs (glyphs, x);
    }

    void drawWordmark (juce::Graphics& g, const LumoLookAndFeel& lookAndFeel, const juce::Path& logo, float x, float y,
                       float height, float taglineScale)
    {
        const auto& p = getPalette();
        // At height 116 this is 2, so the name is set 100 high. The tagline's letters take s2, but
        // the gaps around the divider keep s.
        const auto s = height / 58.0f;
        const auto s2 = s * taglineScale;
        const auto cy = y + height / 2.0f;

        const juce::Rectangle<float> logoBox (x, y, logoAspect * height, height);
        // An empty path has no bounds to scale from. The text is still drawn then, and the logo's
        // room stays reserved.
        if (! g.getClipBounds().isEmpty() && ! logo.isEmpty())
        {
            g.setColour (p.textPrimary);
            g.fillPath (logo, logo.getTransformToScaleToFit (logoBox, true, juce::Justification::centred));
        }

        const auto x1 = x + logoAspect * height + 14.0f * s;
        const auto nameWidth = drawTextRun (g, jost (lookAndFeel.jostSemiBold, 50.0f * s, 0.07f), "LUMO", x1, cy + 16.0f * s,
                                            p.textPrimary);

        const auto dividerX = x1 + nameWidth + 12.0f * s;
        g.setColour (p.textPrimary.withAlpha (0.18f));
        // The line is 1 wide at any scale and stops 9 units short of the block at both ends, 40
        // high in a block of 58.
        g.fillRect (juce::Rectangle<float> (dividerX, y + 9.0f * s, 1.0f, height - 18.0f * s));

        const auto x2 = dividerX + 15.0f * s + 1.0f;
        auto wordX = x2;
        for (const auto& word : taglineWords)
        {
            // Both tagline baselines are measured from the centre with s2, so larger letters also
            // move the two lines apart.
            const auto baseline = cy - 3.0f * s2;
            wordX += drawTextRun (g, jost (lookAndFeel.jostSemiBold, 15.5f * s2, 0.06f), word[0], wordX, baseline, p.accent);
            wordX += drawTextRun (g, jost (lookAndFeel.jostRegular, 12.5f * s2, 0.11f), word[1], wordX, baseline, p.textSecondary);
            wordX += 6.0f * s2;
        }

        const auto byBaseline = cy + 16.0f * s2;
        const auto byWidth = drawTextRun (g, jost (lookAndFeel.jostRegular, 13.0f * s2, 0.0f), "by", x2, byBaseline, p.textMuted);
        drawTextRun (g, jost (lookAndFeel.jostRegular, 12.0f * s2, 0.24f), "QUILLON", x2 + byWidth + 5.0f * s2, byBaseline,
                     p.textMuted);
    }

} // namespace lumo::editor::shared

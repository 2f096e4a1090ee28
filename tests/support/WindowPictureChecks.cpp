#include "WindowPictureChecks.h"

namespace windowpictures
{
    namespace
    {
        struct Theme
        {
            juce::uint32 backgroundTop, backgroundBase, cardFill, textEditorFill;
        };
        // Night, Graphite, Light.
        constexpr Theme themes[] {
            { 0xFF1B1713, 0xFF15120F, 0xFF1E1A16, 0x66000000 },
            { 0xFF1A1D21, 0xFF14161A, 0xFF1E2126, 0x66000000 },
            { 0xFFEFEBE5, 0xFFE8E4DE, 0xFFF8F6F2, 0xFFFFFFFF },
        };

        // The settings view's origin in the window.
        constexpr float viewX = 24.0f, viewY = 96.0f;

        int distance (juce::Colour a, juce::Colour b)
        {
            return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
        }

        /** A pixel that is not the flat fill around it: a letter's, a line's, an outline's. */
        bool isInk (const juce::Image& image, int x, int y, juce::Colour fill) { return distance (image.getPixelAt (x, y), fill) > 30; }

        /** A layout rectangle as pixels of the picture, rounded outwards. */
        juce::Rectangle<int> zoomed (juce::Rectangle<float> area, float zoom)
        {
            return juce::Rectangle<int>::leftTopRightBottom ((int) std::floor (area.getX() * zoom), (int) std::floor (area.getY() * zoom),
                (int) std::ceil (area.getRight() * zoom), (int) std::ceil (area.getBottom() * zoom));
        }

        juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> search, juce::Colour fill)
        {
            search = search.getIntersection (image.getBounds());
            int left = search.getRight(), top = search.getBottom(), right = search.getX(), bottom = search.getY();
            for (int y = search.getY(); y < search.getBottom(); ++y)
                for (int x = search.getX(); x < search.getRight(); ++x)
                    if (isInk (image, x, y, fill))
                    {
                        left = std::min (left, x);
                        right = std::max (right, x + 1);
                        top = std::min (top, y);
                        bottom = std::max (bottom, y + 1);
                    }
            return right > left ? juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom) : juce::Rectangle<int>();
        }

        juce::String describe (juce::Rectangle<int> r) { return r.toString().replace (" ", ", "); }

        struct TextBox
        {
            const char* what;
            juce::Rectangle<float> box; // where the layout draws it
            juce::Rectangle<float> search; // the box and around it, where nothing else is drawn
            bool centred;
        };

        /** The text is there, inside its box; centred ones as far from either side. */
        void checkText (juce::StringArray& problems, const juce::Image& image, const TextBox& text, juce::Colour fill, float zoom)
        {
            const auto box = zoomed (text.box, zoom);
            const auto ink = inkBounds (image, zoomed (text.search, zoom), fill);
            if (ink.isEmpty())
            {
                problems.add (juce::String (text.what) + ": nothing drawn in " + describe (box));
                return;
            }
            if (! box.expanded (1).contains (ink))
                problems.add (juce::String (text.what) + ": drawn at " + describe (ink) + ", out of its box " + describe (box));
            const auto off = (ink.getX() - box.getX()) - (box.getRight() - ink.getRight());
            if (text.centred && std::abs (off) > 2 + (int) zoom)
                problems.add (juce::String (text.what) + ": drawn at " + describe (ink) + ", off the centre of " + describe (box) + " by " + juce::String (off / 2));
        }

        void checkColour (juce::StringArray& problems, const juce::Image& image, const char* what, juce::Point<float> at, juce::Colour expected,
            float zoom, int tolerance = 0)
        {
            const auto point = (at * zoom).roundToInt();
            const auto found = image.getPixelAt (point.x, point.y);
            if (distance (found, expected) > tolerance)
                problems.add (juce::String (what) + " at " + point.toString() + ": " + found.toDisplayString (false) + ", not "
                    + expected.toDisplayString (false));
        }

        bool checkSize (juce::StringArray& problems, const juce::Image& image, float zoom, int height = 760)
        {
            const auto wanted = windowSize (zoom, height);
            if (std::abs (image.getWidth() - wanted.x) > 2 || std::abs (image.getHeight() - wanted.y) > 2)
            {
                problems.add ("the window is " + juce::String (image.getWidth()) + " x " + juce::String (image.getHeight()) + ", not about "
                    + juce::String (wanted.x) + " x " + juce::String (wanted.y));
                return false;
            }
            return true;
        }

        /** Runs of columns holding ink in a band, gaps narrower than mergeBelow joined (the space
            between two words), as pixel ranges [start, end). */
        std::vector<juce::Range<int>> inkRuns (const juce::Image& image, juce::Rectangle<int> band, juce::Colour fill, int mergeBelow)
        {
            std::vector<juce::Range<int>> runs;
            for (int x = band.getX(); x < band.getRight(); ++x)
            {
                bool inked = false;
                for (int y = band.getY(); y < band.getBottom() && ! inked; ++y)
                    inked = isInk (image, x, y, fill);
                if (! inked)
                    continue;
                if (! runs.empty() && x - runs.back().getEnd() < mergeBelow)
                    runs.back().setEnd (x + 1);
                else
                    runs.push_back ({ x, x + 1 });
            }
            return runs;
        }
    }

    juce::Point<int> windowSize (float zoom, int height)
    {
        return { juce::roundToInt (520.0f * zoom), juce::roundToInt ((float) height * zoom) };
    }

    juce::StringArray checkMainView (const juce::Image& image, int theme, float zoom)
    {
        juce::StringArray problems;
        if (! image.isValid())
            return { "no picture" };
        if (! checkSize (problems, image, zoom))
            return problems;

        const auto& t = themes[juce::jlimit (0, 2, theme)];
        const juce::Colour card (t.cardFill), base (t.backgroundBase);
        checkColour (problems, image, "the top of the background", { 5.0f, 0.0f }, juce::Colour (t.backgroundTop), zoom, zoom == 1.0f ? 0 : 3);
        checkColour (problems, image, "the background below 45 %", { 5.0f, 700.0f }, base, zoom);
        checkColour (problems, image, "the main card", { 40.0f, 420.0f }, card, zoom);
        checkColour (problems, image, "the OBS panel's card", { 300.0f, 560.0f }, card, zoom);

        // clang-format off
        const TextBox texts[] {
            { "the inputs heading",    { 46, 112, 196, 16 },  { 34, 103, 220, 30 },  true },
            { "the talkback heading",  { 46, 268, 196, 16 },  { 34, 261, 220, 28 },  true },
            { "the master heading",    { 303, 112, 170, 16 }, { 292, 103, 196, 25 }, true },
            { "the master subheading", { 303, 129, 170, 15 }, { 292, 128, 196, 20 }, true },
            { "the master readout",    { 333, 430, 80, 18 },  { 318, 426, 93, 26 },  true },
            { "the meters' L  R",      { 413, 430, 34, 18 },  { 412, 426, 40, 26 },  true },
        };
        // clang-format on
        for (const auto& text : texts)
            checkText (problems, image, text, card, zoom);

        checkText (problems, image, { "the footer notice", { 24, 728, 200, 22 }, { 16, 723, 260, 32 }, false }, base, zoom);
        return problems;
    }

    juce::StringArray checkLoudnessPage (const juce::Image& image, int theme, float zoom)
    {
        juce::StringArray problems;
        if (! image.isValid())
            return { "no picture" };
        if (! checkSize (problems, image, zoom))
            return problems;

        const juce::Colour card (themes[juce::jlimit (0, 2, theme)].cardFill), base (themes[juce::jlimit (0, 2, theme)].backgroundBase);
        checkColour (problems, image, "the figures card", { 30.0f, 140.0f }, card, zoom);
        checkColour (problems, image, "the graph card", { 30.0f, 400.0f }, card, zoom);
        // Between the two cards the background shows, where the main view has its main card.
        const auto gap = (juce::Point<float> (300.0f, 230.0f) * zoom).roundToInt();
        if (distance (image.getPixelAt (gap.x, gap.y), card) <= 3)
            problems.add ("no gap between the cards at " + gap.toString() + ": the page is not open");

        checkText (problems, image, { "the page's title", { 40, 108, 322, 18 }, { 36, 104, 328, 23 }, false }, card, zoom);
        checkText (problems, image, { "the graph's title", { 40, 248, 210, 18 }, { 36, 244, 216, 23 }, false }, card, zoom);
        checkText (problems, image, { "the graph's now", { 380, 638, 100, 16 }, { 330, 636, 158, 20 }, false }, card, zoom);
        checkText (problems, image, { "the way back", { 24, 678, 112, 28 }, { 20, 676, 120, 32 }, true }, base, zoom);

        // Five columns of 91.2 pixels from 32: each unit and caption centred in its own.
        for (int column = 0; column < 5; ++column)
        {
            const auto x = viewX + 8.0f + 91.2f * (float) column;
            const auto name = juce::String ("figure ") + juce::String (column + 1);
            const auto unit = (name + "'s unit").toStdString(), caption = (name + "'s caption").toStdString();
            checkText (problems, image, { unit.c_str(), { x, 180, 91.2f, 14 }, { x + 1.0f, 179, 89.2f, 15 }, true }, card, zoom);
            checkText (problems, image, { caption.c_str(), { x, 195, 91.2f, 15 }, { x + 1.0f, 195, 89.2f, 17 }, true }, card, zoom);
        }
        return problems;
    }

    juce::StringArray checkSettingsPage (const juce::Image& image, int theme, float zoom, bool drawingChoiceShown)
    {
        juce::StringArray problems;
        if (! image.isValid())
            return { "no picture" };
        // The page (its cards 604 high) in the window the main view has with the panel open.
        if (! checkSize (problems, image, zoom, 760))
            return problems;

        const auto& t = themes[juce::jlimit (0, 2, theme)];
        const juce::Colour card (t.cardFill);
        const auto chipFill = card.overlaidWith (juce::Colour (t.textEditorFill));
        checkColour (problems, image, "the appearance card", { 30.0f, 200.0f }, card, zoom);
        checkColour (problems, image, "the output card", { 30.0f, 290.0f }, card, zoom);
        checkColour (problems, image, "the MIDI card", { 30.0f, 412.0f }, card, zoom);
        // Blended by the renderer, a unit off the exact blend at most.
        checkColour (problems, image, "a theme card", { viewX + 16 + 4, viewY + 94 }, chipFill, zoom, 3);

        // The appearance card's title row, (16, 11) to (456, 35) in the view: the title, the
        // drawing choice, the size label (its box ends at 278), then the three sizes, 52 pixels
        // wide every 58. Words are a few pixels apart, the parts before the sizes at least 8.
        const auto row = zoomed ({ viewX + 16, viewY + 11, 440, 24 }, zoom);
        const auto labelEnd = juce::roundToInt ((viewX + 278.0f) * zoom);
        const auto before = row.withRight (labelEnd + juce::roundToInt (5.0f * zoom));
        const auto runs = inkRuns (image, before, card, juce::roundToInt (7.0f * zoom));
        const auto wantedRuns = drawingChoiceShown ? 3 : 2;
        std::vector<juce::Range<int>> chips;
        if ((int) runs.size() != wantedRuns)
        {
            juce::StringArray found;
            for (const auto& r : runs)
                found.add (juce::String (r.getStart()) + "-" + juce::String (r.getEnd()));
            problems.add ("the appearance card's title row holds " + juce::String ((int) runs.size()) + " parts before the sizes (" + found.joinIntoString (", ")
                + "), not " + juce::String (wantedRuns) + ": two run into each other, or one is missing");
        }
        else
        {
            if (runs.back().getEnd() > labelEnd + 1)
                problems.add ("the size label runs past its box, to " + juce::String (runs.back().getEnd()));
            if (drawingChoiceShown)
                chips.push_back (runs[1]);
        }
        for (int i = 0; i < 3; ++i)
        {
            const auto size = zoomed ({ viewX + 288 + 58.0f * (float) i, viewY + 11, 52, 24 }, zoom);
            chips.push_back ({ size.getX(), size.getRight() });
        }

        // Each box's text clear of its outline: the drawing choice's and the three sizes'.
        for (const auto& chip : chips)
        {
            // Inside the outline (2 pixels wide on the chosen one), on the rows between its
            // rounded corners (6 pixels), which the letters' bodies cross.
            const auto border = (int) std::ceil (2.0f * zoom) + 1;
            const auto corner = juce::roundToInt (8.0f * zoom);
            const auto inside = juce::Rectangle<int>::leftTopRightBottom (chip.getStart() + border, row.getY() + corner, chip.getEnd() - border,
                row.getBottom() - corner);
            const auto ink = inkBounds (image, inside, chipFill);
            const auto clear = border + 1;
            const auto where = juce::String (chip.getStart()) + "-" + juce::String (chip.getEnd());
            if (ink.isEmpty())
                problems.add ("nothing written in the box at " + where);
            else if (ink.getX() - chip.getStart() < clear || chip.getEnd() - ink.getRight() < clear)
                problems.add ("the text in the box at " + where + " touches its outline (" + juce::String (ink.getX()) + "-" + juce::String (ink.getRight()) + ")");
        }

        // The theme names (the current one with "active" on the right), the port and the longest
        // MIDI row.
        for (int i = 0; i < 3; ++i)
        {
            const auto left = viewX + 16 + (float) i * 150;
            const TextBox name { "a theme's name", { left + 9, viewY + 98, 122, 18 }, { left + 3, viewY + 94, 134, 22 }, false };
            checkText (problems, image, name, chipFill, zoom);
        }
        checkText (problems, image, { "the port label", { viewX + 16, viewY + 188, 100, 30 }, { viewX + 10, viewY + 186, 56, 34 }, false }, card, zoom);
        checkText (problems, image, { "the loudness target's label", { viewX + 16, viewY + 228, 150, 30 }, { viewX + 10, viewY + 226, 156, 34 }, false }, card, zoom);
        checkText (problems, image, { "the MIDI card's title", { viewX + 16, viewY + 288, 200, 18 }, { viewX + 10, viewY + 284, 206, 22 }, false }, card, zoom);
        checkText (problems, image, { "the MIDI card's summary", { viewX + 16, viewY + 308, 322, 18 }, { viewX + 10, viewY + 306, 328, 22 }, false }, card, zoom);
        return problems;
    }

    juce::StringArray checkMidiSection (const juce::Image& image, int theme, float zoom)
    {
        juce::StringArray problems;
        if (! image.isValid())
            return { "no picture" };
        if (! checkSize (problems, image, zoom, 760))
            return problems;

        const juce::Colour card (themes[juce::jlimit (0, 2, theme)].cardFill);
        checkColour (problems, image, "the MIDI card", { 30.0f, 300.0f }, card, zoom);
        // The rows' labels, (16, 36 + 40 row, 158, 40) in the view: the longest and the last.
        checkText (problems, image, { "the dim row's label", { viewX + 16, viewY + 116, 158, 40 }, { viewX + 10, viewY + 118, 164, 36 }, false }, card, zoom);
        checkText (problems, image, { "the OBS light's label", { viewX + 16, viewY + 316, 158, 40 }, { viewX + 10, viewY + 318, 164, 36 }, false }, card, zoom);
        checkText (problems, image, { "the OBS light's meaning", { viewX + 176, viewY + 316, 176, 40 }, { viewX + 174, viewY + 318, 180, 36 }, false }, card, zoom);
        return problems;
    }
}

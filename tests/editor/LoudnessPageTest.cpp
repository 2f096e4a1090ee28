// The loudness page through the framework's own snapshot: its figures are the meter's, and its
// graph draws each second's short-term loudness where it belongs against the target line.
#include "support/EditorFixture.h"
#include "support/LumoEditorTestAccess.h"
#include "support/RepaintCounter.h"
#include "dsp/LoudnessMeter.h"
#include "editor/pages/LoudnessPage.h"
#include "editor/shared/Texts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using lumo::dsp::LoudnessMeter;
    using lumo::editor::pages::LoudnessPage;
    using lumo::editor::shared::getPalette;
    namespace texts = lumo::editor::shared::texts;

    /** A 1 kHz tone at `dbfs` (so many LUFS, to a hundredth) for so many seconds, measured at once. */
    void play (LoudnessMeter& meter, double dbfs, int seconds)
    {
        std::vector<float> tone (4800);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = (float) (std::pow (10.0, dbfs / 20.0) * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) i / 48000.0));
        for (int block = 0; block < seconds * 10; ++block)
        {
            meter.push (tone.data(), tone.data(), (int) tone.size());
            meter.catchUp();
        }
    }

    /** The rows of one column within `rows` of y that are nearer the colour than the background. */
    int nearRowsOf (const juce::Image& image, int x, float y, int rows, juce::Colour colour)
    {
        int count = 0;
        for (int row = juce::roundToInt (y) - rows; row <= juce::roundToInt (y) + rows; ++row)
            count += colourDistance (image.getPixelAt (x, row), colour) <= 40 ? 1 : 0;
        return count;
    }

    // A tone stepped from -30 to -14 LUFS, with the target at -14: the line lies on -30 for the
    // older seconds and on the target line for the newer, in the colour of what counted; the
    // figures are the meter's own, units apart.
    TEST (LoudnessPage, ItsGraphAndFiguresAreTheMetersInEveryTheme)
    {
        LoudnessMeter meter;
        meter.prepare (48000.0);
        meter.setCounting (true);
        meter.setTarget (-14);
        play (meter, -30.0, 200);
        play (meter, -14.0, 200);

        for (int theme = 0; theme < 3; ++theme)
        {
            SCOPED_TRACE (theme);
            EditorFixture fixture;
            fixture.useTheme (theme);
            LoudnessPage page (meter);
            page.setSize (472, LoudnessPage::smallestHeight);
            page.setVisible (true);
            page.update();
            const auto& p = getPalette();

            const auto f = meter.read();
            EXPECT_EQ (page.figureText (0), texts::loudness (f.momentary, false));
            EXPECT_EQ (page.figureText (1), texts::loudness (f.shortTerm, false));
            EXPECT_EQ (page.figureText (2), texts::loudness (f.integrated, false));
            EXPECT_EQ (page.figureText (3), texts::loudness (f.range, false));
            EXPECT_EQ (page.figureText (4), texts::loudness (f.truePeak, false));
            EXPECT_NEAR (f.shortTerm, -14.0f, 0.1f);

            const auto image = fixture.paint (page);
            const auto older = juce::roundToInt (page.xOf (300)), newer = juce::roundToInt (page.xOf (100)), before = juce::roundToInt (page.xOf (500));
            EXPECT_GE (nearRowsOf (image, older, page.yOf (-30.0f), 2, p.accent), 1) << "-30 LUFS, 5 minutes ago";
            EXPECT_EQ (nearRowsOf (image, older, page.yOf (-14.0f), 1, p.accent), 0);
            EXPECT_GE (nearRowsOf (image, newer, page.yOf (-14.0f), 2, p.accent), 1) << "-14 LUFS, on the target";
            EXPECT_EQ (nearRowsOf (image, newer, page.yOf (-30.0f), 2, p.accent), 0);
            EXPECT_EQ (nearRowsOf (image, before, page.yOf (-30.0f), 2, p.accent), 0) << "nothing before the first second";

            // The dashed target line, where nothing else is drawn: its dashes in the 9 columns.
            int dashed = 0;
            for (int x = before; x < before + 9; ++x)
                dashed += nearRowsOf (image, x, page.yOf (-14.0f), 1, p.success) > 0 ? 1 : 0;
            EXPECT_GE (dashed, 4) << "the target line";
        }
    }

    // The message thread only draws: the window's ticks repaint the page when a second of history
    // or a figure as shown changed, and leave a page whose figures stand still alone.
    TEST (LoudnessPage, ItIsDrawnAgainOnlyWhenWhatItShowsChanged)
    {
        LoudnessMeter meter;
        meter.prepare (48000.0);
        meter.setCounting (true);
        play (meter, -20.0, 5);
        meter.setCounting (false);
        // The live figures of a meter left without audio show none after 400 ms: that has happened.
        juce::Thread::sleep (600);
        meter.catchUp();

        EditorFixture fixture;
        LoudnessPage page (meter);
        page.setSize (472, LoudnessPage::smallestHeight);
        page.setVisible (true);
        page.update();
        int repaints = 0;
        page.setCachedComponentImage (new RepaintCounter (repaints));
        repaints = 0; // its own repaint as it is set
        for (int tick = 0; tick < 10; ++tick)
            page.update();
        EXPECT_EQ (repaints, 0) << "nothing changed";

        play (meter, -20.0, 1);
        page.update();
        EXPECT_GT (repaints, 0) << "a second more of history";
        page.setCachedComponentImage (nullptr);
    }

    // A click on the readout beside its reset opens the page, one on the reset only resets; the
    // page's "‹ Back" and Escape return to the main view, the on-air strip in sight meanwhile.
    TEST (LoudnessPage, TheReadoutOpensItAndBackOrEscapeReturns)
    {
        EditorFixture fixture;
        LumoEditor editor (fixture.processor.editorParts());
        auto& readout = LumoEditorTestAccess::loudnessReadout (editor);
        auto& page = LumoEditorTestAccess::loudnessPage (editor);
        const auto click = [&readout] (juce::Point<int> at)
        {
            readout.mouseDown (mouseAt (readout, at.toFloat()));
            readout.mouseUp (mouseAt (readout, at.toFloat(), 1, at.toFloat()));
        };

        click (readout.resetBounds().getCentre());
        EXPECT_FALSE (page.isVisible()) << "the reset resets, no more";
        click ({ readout.getWidth() / 2, 30 });
        EXPECT_TRUE (page.isVisible());
        EXPECT_FALSE (readout.isVisible());
        EXPECT_TRUE (LumoEditorTestAccess::onAirStrip (editor).isVisible());
        EXPECT_LE (page.plotArea().getBottom(), (float) page.backButton.getY()) << "the graph above the way back";

        page.backButton.onClick();
        EXPECT_FALSE (page.isVisible());
        EXPECT_TRUE (readout.isVisible());

        click ({ readout.getWidth() / 2, 30 });
        EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_FALSE (page.isVisible());
        EXPECT_FALSE (LumoEditorTestAccess::onAirStrip (editor).isVisible());
    }

} // namespace

// The loudness readout beside the fader, painted with LUMO's look through the framework's own
// snapshot: its colours against the target, its dimmed figures while nothing plays to OBS, its
// reset, and a steady readout that the window's tick leaves alone.
#include "support/EditorFixture.h"
#include "support/RepaintCounter.h"
#include "dsp/LoudnessMeter.h"
#include "editor/mainview/LoudnessReadout.h"
#include "editor/shared/Texts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using lumo::dsp::LoudnessMeter;
    using lumo::editor::mainview::LoudnessReadout;
    using lumo::editor::shared::getPalette;
    using lumo::editor::shared::ThemePalette;
    using lumo::editor::shared::themeCount;
    namespace texts = lumo::editor::shared::texts;

    /** A 1 kHz tone at `dbfs` for so many seconds into the meter, measured at once. */
    void play (LoudnessMeter& meter, double dbfs, double seconds)
    {
        std::vector<float> tone (4800);
        const auto amplitude = std::pow (10.0, dbfs / 20.0);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) i / 48000.0));
        for (int block = 0; block < (int) std::lround (seconds * 10.0); ++block)
        {
            meter.push (tone.data(), tone.data(), (int) tone.size());
            meter.catchUp();
        }
    }

    /** How many pixels of the area are within a few steps of the colour. */
    int pixelsOf (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += colourDistance (image.getPixelAt (x, y).withAlpha (1.0f), colour) <= 12 ? 1 : 0;
        return count;
    }

    struct Shown
    {
        LoudnessMeter meter;
        LoudnessReadout readout { meter };
        EditorFixture fixture;

        Shown()
        {
            meter.prepare (48000.0);
            readout.setBounds (0, 0, 55, 268);
            readout.setVisible (true);
        }

        juce::Image paint()
        {
            readout.update();
            return fixture.paint (readout);
        }
    };

    // The large short-term figure: within 1 LU of the target in the theme's success colour, above
    // and below it in colours of their own (never a state's amber, never the inactive grey);
    // with no target, plain text.
    TEST (LoudnessReadout, TheShortTermFigureTakesTheColourOfItsPlaceAgainstTheTarget)
    {
        struct Case
        {
            double dbfs;
            int target;
            juce::Colour ThemePalette::* colour;
            LoudnessReadout::Zone zone;
        };
        // clang-format off
        const Case cases[] {
            { -14.0, -14, &ThemePalette::success, LoudnessReadout::Zone::within },
            { -14.8, -14, &ThemePalette::success, LoudnessReadout::Zone::within },
            { -12.0, -14, &ThemePalette::loudnessAbove, LoudnessReadout::Zone::above },
            { -20.0, -16, &ThemePalette::loudnessBelow, LoudnessReadout::Zone::below },
            { -33.0, -24, &ThemePalette::loudnessBelow, LoudnessReadout::Zone::below },
            { -23.0, -23, &ThemePalette::success, LoudnessReadout::Zone::within },
            { -18.0, 0, &ThemePalette::textPrimary, LoudnessReadout::Zone::none },
        };
        // clang-format on
        for (int theme = 0; theme < themeCount; ++theme)
            for (const auto& c : cases)
            {
                SCOPED_TRACE ("theme " + juce::String (theme) + ", " + juce::String (c.dbfs) + " dBFS, target " + juce::String (c.target));
                Shown shown;
                shown.fixture.useTheme (theme);
                shown.meter.setTarget (c.target);
                play (shown.meter, c.dbfs, 4.0);
                EXPECT_EQ (LoudnessReadout::zoneOf (shown.meter.read().shortTerm, c.target), c.zone);

                const auto image = shown.paint();
                const auto& palette = getPalette (theme);
                EXPECT_GT (pixelsOf (image, { 0, 15, 55, 26 }, palette.*c.colour), 20) << "the short-term figure";
            }
    }

    // While nothing plays to OBS the figures since the reset stand still, and say so by their
    // colour; once the stream plays they are in the primary text colour.
    TEST (LoudnessReadout, TheFiguresSinceTheResetAreDimmedWhileNothingPlaysToOBS)
    {
        Shown shown;
        const auto& palette = getPalette();
        const juce::Rectangle<int> integrated { 0, 82, 55, 21 };

        shown.meter.setTarget (-23);
        shown.meter.setCounting (true);
        play (shown.meter, -20.0, 4.0);
        auto image = shown.paint();
        EXPECT_GT (pixelsOf (image, integrated, palette.textPrimary), 15);

        // Each figure on its own line, the target on its.
        const auto figures = shown.meter.read();
        EXPECT_EQ (shown.readout.textOf (LoudnessReadout::shortTermValue), texts::loudness (figures.shortTerm, false));
        EXPECT_EQ (shown.readout.textOf (LoudnessReadout::targetLine), "target -23");
        EXPECT_EQ (shown.readout.textOf (LoudnessReadout::integratedValue), texts::loudness (figures.integrated, false));
        EXPECT_EQ (shown.readout.textOf (LoudnessReadout::truePeakValue), texts::loudness (figures.truePeak, false));
        EXPECT_EQ (shown.readout.textOf (LoudnessReadout::truePeakUnit), "dBTP");

        shown.meter.setCounting (false);
        shown.meter.catchUp();
        image = shown.paint();
        EXPECT_EQ (pixelsOf (image, integrated, palette.textPrimary), 0);
        EXPECT_GT (pixelsOf (image, integrated, palette.textMuted), 15);
    }

    // A click on the reset starts the figures since the reset again; a click beside it, or a
    // drag that only ends on it, does not.
    TEST (LoudnessReadout, AClickOnTheResetStartsTheFiguresAgain)
    {
        Shown shown;
        shown.fixture.paint (shown.readout);
        shown.meter.setCounting (true);
        play (shown.meter, -20.0, 4.0);
        ASSERT_TRUE (std::isfinite (shown.meter.read().integrated));

        const auto onReset = shown.readout.resetBounds().getCentre().toFloat();
        const auto beside = shown.readout.resetBounds().toFloat().getTopLeft() - juce::Point<float> (0.0f, 6.0f);
        const auto click = [&] (juce::Point<float> down, juce::Point<float> up)
        {
            shown.readout.mouseDown (mouseAt (shown.readout, down));
            shown.readout.mouseUp (mouseAt (shown.readout, up, 1, down));
            shown.meter.catchUp();
        };

        click (beside, beside);
        EXPECT_TRUE (std::isfinite (shown.meter.read().integrated)) << "beside the reset";
        click (beside, onReset);
        EXPECT_TRUE (std::isfinite (shown.meter.read().integrated)) << "a drag that ends on the reset";

        click (onReset, onReset);
        EXPECT_FALSE (std::isfinite (shown.meter.read().integrated));
        EXPECT_FALSE (std::isfinite (shown.meter.read().truePeak));
        EXPECT_TRUE (std::isfinite (shown.meter.read().shortTerm)) << "the live figures go on";
    }

    // The window ticks every 33 ms: a readout whose figures show the same text asks for nothing.
    TEST (LoudnessReadout, ASteadyReadoutIsNotPaintedAgainAndAChangeIs)
    {
        Shown shown;
        shown.fixture.paint (shown.readout);
        play (shown.meter, -20.0, 4.0);
        shown.readout.update();

        int repaints = 0;
        shown.readout.setCachedComponentImage (new RepaintCounter (repaints));
        repaints = 0;
        for (int tick = 0; tick < 10; ++tick)
            shown.readout.update();
        EXPECT_EQ (repaints, 0) << "nothing changed";

        play (shown.meter, -30.0, 3.0);
        shown.readout.update();
        EXPECT_GT (repaints, 0) << "the short-term figure moved";
        shown.readout.setCachedComponentImage (nullptr);
    }

} // namespace

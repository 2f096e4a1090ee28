#include "support/EditorFixture.h"
#include "editor/mainview/Knob.h"
#include "editor/mainview/MasterFader.h"
#include "editor/mainview/MicMeter.h"
#include "editor/mainview/OutMeters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
    using lumo::editor::mainview::Knob;
    using lumo::editor::mainview::MasterFader;
    using lumo::editor::mainview::MicMeter;
    using lumo::editor::mainview::OutMeters;
    using lumo::editor::shared::drawCard;
    using lumo::editor::shared::getPalette;
    using lumo::editor::shared::ThemePalette;
    using lumo::editor::shared::themeCount;
    using Role = juce::Colour ThemePalette::*;

    const char* themeName (int theme) { return theme == 0 ? "Night" : theme == 1 ? "Graphite"
                                                                                 : "Light"; }

    // The knob's dial: 58 pixels at (13, 30) in its 84 x 108 box, centre (42, 59), arc radius 24.5.
    juce::Point<int> onKnobArc (float angle)
    {
        return { juce::roundToInt (42.0f + 24.5f * std::sin (angle)), juce::roundToInt (59.0f - 24.5f * std::cos (angle)) };
    }

    /** Which of two colours a pixel is nearer to (the knob's shadow darkens both alike). */
    bool nearerTo (juce::Colour pixel, juce::Colour wanted, juce::Colour other)
    {
        return colourDistance (pixel, wanted) < colourDistance (pixel, other);
    }

    TEST (EditorPixels, CardFillAndTopHighlight)
    {
        for (int theme = 0; theme < themeCount; ++theme)
        {
            SCOPED_TRACE (themeName (theme));
            EditorFixture fixture;
            fixture.useTheme (theme);
            const auto& p = getPalette();

            juce::Image image (juce::Image::ARGB, 200, 100, true);
            {
                juce::Graphics g (image);
                drawCard (g, { 0.0f, 0.0f, 200.0f, 100.0f });
            }

            EXPECT_EQ (image.getPixelAt (100, 50), p.cardFill);
            EXPECT_LE (colourDistance (image.getPixelAt (100, 0), p.cardFill.overlaidWith (p.cardBorder).overlaidWith (p.cardHighlight)), 3);
            EXPECT_LE (colourDistance (image.getPixelAt (100, 1), p.cardFill), 2) << "the highlight is one pixel high";
        }
    }

    TEST (EditorPixels, KnobValueArcAtBothEndsAndFromTheEnd)
    {
        struct Case
        {
            const char* what;
            const char* parameter;
            bool accent;
            float normalised;
            bool arcLitAtTop;
        };
        const Case cases[] {
            { "programme at maximum: lit through the top", "program", true, 1.0f, true },
            { "programme at minimum: no value arc", "program", true, 0.0f, false },
            { "dim (from the end) at maximum: no value arc", "tbdim", false, 1.0f, false },
            { "dim (from the end) at minimum: the whole range lit", "tbdim", false, 0.0f, true },
            { "programme three quarters up: lit at the top", "program", true, 0.75f, true },
            { "dim three quarters up: dark at the top", "tbdim", false, 0.75f, false },
        };

        for (int theme = 0; theme < themeCount; ++theme)
            for (const auto& c : cases)
            {
                SCOPED_TRACE (juce::String (themeName (theme)) + ": " + c.what);
                EditorFixture fixture;
                fixture.useTheme (theme);
                const auto& p = getPalette();
                Knob knob (fixture.processor.parameters, c.parameter, c.accent, 0);
                knob.slider.getProperties().set ("arcFromEnd", juce::String (c.parameter) == "tbdim");
                knob.setBounds (0, 0, 84, 108);
                fixture.setNormalised (c.parameter, c.normalised);

                const auto image = fixture.paint (knob);
                const auto arc = c.accent ? p.accent : p.talkbackAccent;
                const auto top = image.getPixelAt (onKnobArc (2.0f * juce::MathConstants<float>::pi).x,
                    onKnobArc (2.0f * juce::MathConstants<float>::pi).y);
                EXPECT_TRUE (nearerTo (top, c.arcLitAtTop ? arc : p.knobTrack, c.arcLitAtTop ? p.knobTrack : arc))
                    << top.toDisplayString (true);
            }
    }

    TEST (EditorPixels, KnobShadowAndRimFollowTheTheme)
    {
        // Below the body, outside the arc: only the shadow is there, lighter in the Light theme.
        juce::uint8 shadowAlpha[themeCount] {};
        for (int theme = 0; theme < themeCount; ++theme)
        {
            EditorFixture fixture;
            fixture.useTheme (theme);
            Knob knob (fixture.processor.parameters, "program", true, 0);
            knob.setBounds (0, 0, 84, 108);
            shadowAlpha[theme] = fixture.paint (knob).getPixelAt (42, 30 + 2 + 8 + 38 + 2).getAlpha();
        }
        EXPECT_GT (shadowAlpha[0], 0);
        EXPECT_GT (shadowAlpha[1], 0);
        EXPECT_LT (shadowAlpha[2], shadowAlpha[0]);
        EXPECT_LT (shadowAlpha[2], shadowAlpha[1]);
    }

    TEST (EditorPixels, FaderCapStaysInsideAtBothEnds)
    {
        // The slider is (30, 0, 36, 268): its centre line at x 48, its travel from y 22 to y 246.
        struct Case
        {
            float decibels;
            int lineY;
        };
        const Case cases[] {
            { 10.0f, 22 },
            { -100.0f, 246 },
        };
        for (const auto& c : cases)
            for (int theme = 0; theme < themeCount; ++theme)
            {
                SCOPED_TRACE (juce::String (themeName (theme)) + ", " + juce::String (c.decibels) + " dB");
                EditorFixture fixture;
                fixture.useTheme (theme);
                const auto& p = getPalette();
                MasterFader fader (fixture.processor.parameters);
                fader.setBounds (0, 0, 66, 268);
                fixture.setPlain ("master", c.decibels);

                const auto image = fixture.paint (fader);
                EXPECT_EQ (image.getPixelAt (48, c.lineY - 1), p.faderCapLine);
                EXPECT_EQ (image.getPixelAt (48, c.lineY), p.faderCapLine);
                EXPECT_LE (colourDistance (image.getPixelAt (48, c.lineY - 20), p.faderCapEdge), 24) << "the cap's top, inside";
                EXPECT_LE (colourDistance (image.getPixelAt (48, c.lineY + 19), p.faderCapEdge), 24) << "the cap's bottom, inside";
            }
    }

    TEST (EditorPixels, OutputMeterSegmentsByZoneAndClipLampUntilClicked)
    {
        struct Segment
        {
            const char* zone;
            int y;
            Role lit, unlit;
        };
        // 40 segments in a 268-pixel meter: the bottom one at y 258, the lowest middle-zone one
        // (the 33rd) at y 66, the top one at y 24.
        const Segment segments[] { { "low", 259, &ThemePalette::meterLow, &ThemePalette::meterLowOff },
            { "middle", 67, &ThemePalette::meterMid, &ThemePalette::meterMidOff },
            { "high", 25, &ThemePalette::meterHigh, &ThemePalette::meterHighOff } };

        for (int theme = 0; theme < themeCount; ++theme)
        {
            SCOPED_TRACE (themeName (theme));
            EditorFixture fixture;
            fixture.useTheme (theme);
            const auto& p = getPalette();
            OutMeters meters (fixture.processor.getMixEngine());
            meters.setBounds (0, 0, 34, 268);

            const auto silent = fixture.paint (meters);
            meters.update (0, 1.0f);
            const auto leftFull = fixture.paint (meters);
            for (const auto& s : segments)
            {
                SCOPED_TRACE (s.zone);
                EXPECT_EQ (silent.getPixelAt (10, s.y), p.*s.unlit);
                EXPECT_EQ (leftFull.getPixelAt (10, s.y), p.*s.lit);
                EXPECT_EQ (leftFull.getPixelAt (24, s.y), p.*s.unlit) << "the right channel had nothing";
            }

            const auto unlitLamp = p.meterBackground.brighter (0.15f);
            EXPECT_EQ (silent.getPixelAt (10, 10), unlitLamp);

            fixture.processorHarness.process (
                256, [] (int, juce::int64)
                { return 1.0f; },
                BlockSignal::silence);
            fixture.processorHarness.processSilence (48000);
            EXPECT_EQ (fixture.paint (meters).getPixelAt (10, 10), p.meterHigh) << "lit, and still lit after a second of silence";
            EXPECT_EQ (fixture.paint (meters).getPixelAt (24, 10), p.meterHigh);

            meters.mouseDown (mouseAt (meters, { 17.0f, 100.0f }));
            EXPECT_EQ (fixture.paint (meters).getPixelAt (10, 10), unlitLamp) << "a click clears both lamps";
            EXPECT_EQ (fixture.paint (meters).getPixelAt (24, 10), unlitLamp);
        }
    }

    TEST (EditorPixels, MicMeterIsDimmedWhileTalkbackIsOff)
    {
        for (int theme = 0; theme < themeCount; ++theme)
        {
            SCOPED_TRACE (themeName (theme));
            EditorFixture fixture;
            fixture.useTheme (theme);
            const auto& p = getPalette();
            MicMeter meter;
            meter.setBounds (0, 0, 6, 54);

            meter.update (1.0f, false);
            const auto off = fixture.paint (meter);
            meter.update (1.0f, true);
            const auto on = fixture.paint (meter);

            // Eleven segments: the bottom one at y 51 in the talkback colour, the top one at y 1
            // in the high zone's.
            EXPECT_EQ (on.getPixelAt (3, 52), p.talkbackAccent);
            EXPECT_EQ (on.getPixelAt (3, 2), p.meterHigh);
            EXPECT_LE (colourDistance (off.getPixelAt (3, 52), p.talkbackAccent.withMultipliedAlpha (0.3f)), 4) << "premultiplied pixels round at low alpha";
            EXPECT_LE (colourDistance (off.getPixelAt (3, 2), p.meterHigh.withMultipliedAlpha (0.3f)), 4);

            MicMeter silent;
            silent.setBounds (0, 0, 6, 54);
            EXPECT_EQ (fixture.paint (silent).getPixelAt (3, 52), p.micMeterOff);
            EXPECT_EQ (fixture.paint (silent).getPixelAt (3, 2), p.micMeterHighOff);

            // Unlit reads as unlit: the top segment at rest is as light or as dark as the others
            // (Light's once was near black on a pale card, and looked like a lit peak).
            EXPECT_LT (std::abs (p.micMeterHighOff.getPerceivedBrightness() - p.micMeterOff.getPerceivedBrightness()), 0.2f);
        }
    }

    /** How many pixels of an image are exactly this colour. */
    int pixelsOf (const juce::Image& image, juce::Colour colour)
    {
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += image.getPixelAt (x, y) == colour ? 1 : 0;
        return count;
    }

    TEST (EditorPixels, ButtonsByVariantAndState)
    {
        for (int theme = 0; theme < themeCount; ++theme)
        {
            SCOPED_TRACE (themeName (theme));
            EditorFixture fixture;
            fixture.useTheme (theme);
            const auto& p = getPalette();

            juce::TextButton mute ("MUTE");
            mute.getProperties().set ("variant", "mute");
            mute.setBounds (0, 0, 150, 50);
            mute.setToggleState (true, juce::dontSendNotification);
            const auto mutedText = p.isLight ? p.danger : juce::Colour (0xFFFFB4A6);
            const auto otherText = p.isLight ? juce::Colour (0xFFFFB4A6) : p.danger;
            const auto muted = fixture.paint (mute);
            EXPECT_GT (pixelsOf (muted, mutedText), 20);
            EXPECT_EQ (pixelsOf (muted, otherText), 0);
            mute.setToggleState (false, juce::dontSendNotification);
            EXPECT_GT (pixelsOf (fixture.paint (mute), p.buttonText), 20);

            juce::TextButton ordinary ("OK");
            ordinary.setBounds (0, 0, 100, 30);
            EXPECT_EQ (fixture.paint (ordinary).getPixelAt (50, 4), p.buttonFill);
            ordinary.setEnabled (false);
            const auto disabled = fixture.paint (ordinary).getPixelAt (50, 4);
            EXPECT_EQ (disabled.getAlpha(), 102) << "40% of an opaque fill";
            EXPECT_LE (colourDistance (disabled.withAlpha ((juce::uint8) 255), p.buttonFill), 2);

            // The gear's disc shows only while the settings are open, between the teeth and its edge.
            juce::TextButton gear;
            gear.getProperties().set ("variant", "gear");
            gear.setBounds (0, 0, 26, 26);
            EXPECT_EQ (fixture.paint (gear).getPixelAt (13 + 11, 13).getAlpha(), 0);
            gear.setToggleState (true, juce::dontSendNotification);
            EXPECT_LE (colourDistance (fixture.paint (gear).getPixelAt (13 + 11, 13), p.accent.withAlpha (0.2f)), 3);
        }
    }

} // namespace

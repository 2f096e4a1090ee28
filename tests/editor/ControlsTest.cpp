#include "support/EditorFixture.h"
#include "support/LumoEditorTestAccess.h"
#include "editor/mainview/Knob.h"
#include "editor/mainview/MasterFader.h"
#include "editor/shared/TalkbackButton.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using lumo::editor::mainview::Knob;
    using lumo::editor::mainview::MasterFader;
    using lumo::editor::shared::getPalette;
    using lumo::editor::shared::TalkbackButton;

    void drag (juce::Slider& slider, juce::Point<float> from, juce::Point<float> to)
    {
        slider.mouseDown (mouseAt (slider, from, 1, from));
        slider.mouseDrag (mouseAt (slider, to, 1, from));
        slider.mouseUp (mouseAt (slider, to, 1, from));
    }

    TEST (Controls, DraggingAKnobUpRaisesItsParameterAndStopsAtTheEnds)
    {
        EditorFixture fixture;
        Knob knob (fixture.processor.parameters, "program", true, 0);
        knob.setBounds (0, 0, 84, 108);
        fixture.paint (knob);
        fixture.setPlain ("program", -5.0f);
        const auto start = fixture.plain ("program");

        drag (knob.slider, { 29, 29 }, { 29, 9 });
        const auto raised = fixture.plain ("program");
        EXPECT_GT (raised, start);

        drag (knob.slider, { 29, 29 }, { 29, -3000 });
        EXPECT_FLOAT_EQ (fixture.plain ("program"), 20.0f) << "stops at the top, no wrap-around";
        drag (knob.slider, { 29, 29 }, { 29, -3000 });
        EXPECT_FLOAT_EQ (fixture.plain ("program"), 20.0f);

        drag (knob.slider, { 29, 29 }, { 29, 6000 });
        EXPECT_FLOAT_EQ (fixture.processor.parameters.getParameter ("program")->getValue(), 0.0f) << "stops at the bottom";

        drag (knob.slider, { 29, 29 }, { 59, 29 });
        EXPECT_GT (fixture.processor.parameters.getParameter ("program")->getValue(), 0.0f) << "to the right raises too";
    }

    TEST (Controls, DoubleClickReturnsToTheDefaults)
    {
        struct Case
        {
            const char* parameter;
            float moved, expected;
        };
        const Case cases[] {
            { "program", -30.0f, 0.0f },
            { "mic", 6.0f, 0.0f },
            { "tbdim", -40.0f, -15.0f },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.parameter);
            EditorFixture fixture;
            Knob knob (fixture.processor.parameters, c.parameter, true, 0);
            knob.setBounds (0, 0, 84, 108);
            fixture.setPlain (c.parameter, c.moved);
            knob.slider.mouseDoubleClick (mouseAt (knob.slider, { 29, 29 }, 2));
            EXPECT_NEAR (fixture.plain (c.parameter), c.expected, 1.0e-3f);
        }

        EditorFixture fixture;
        MasterFader fader (fixture.processor.parameters);
        fader.setBounds (0, 0, 66, 268);
        fixture.setPlain ("master", -40.0f);
        fader.slider.mouseDoubleClick (mouseAt (fader.slider, { 18, 100 }, 2));
        EXPECT_NEAR (fixture.plain ("master"), 0.0f, 1.0e-3f);
    }

    TEST (Controls, ValueTextsAndTheMissingParameter)
    {
        EditorFixture fixture;
        Knob dim (fixture.processor.parameters, "tbdim", false, 0);
        Knob nothing (fixture.processor.parameters, "no-such-parameter", false, 0);
        EXPECT_EQ (fixture.processor.parameters.getParameter ("tbdim")->getCurrentValueAsText(), "-15.0 dB");
        nothing.setBounds (0, 0, 84, 108);
        nothing.slider.setValue (0.5);
        EXPECT_TRUE (fixture.paint (nothing).isValid()) << "paints, writes nothing";
    }

    TEST (Controls, TalkbackButtonPressTimingIsTheProcessors)
    {
        struct Case
        {
            const char* what;
            double heldSeconds;
            bool talkingAfterRelease;
        };
        const Case cases[] {
            { "a short press latches", 0.2, true },
            { "a long press was push-to-talk", 0.8, false },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            EditorFixture fixture;
            TalkbackButton button (fixture.processor.parameters, fixture.processor.getMixEngine());
            button.setBounds (0, 0, 168, 50);

            button.mouseDown (mouseAt (button, { 80, 25 }));
            EXPECT_EQ (fixture.processor.parameters.getParameter ("talkback")->getValue(), 1.0f);
            for (int samples = 0; samples < (int) (48000 * c.heldSeconds); samples += 480)
                fixture.processorHarness.processSilence (480);
            EXPECT_TRUE (fixture.processor.getMixEngine().isTalkActive());

            button.mouseUp (mouseAt (button, { 80, 25 }));
            EXPECT_EQ (fixture.processor.parameters.getParameter ("talkback")->getValue(), 0.0f);
            fixture.processorHarness.processSilence (480);
            EXPECT_EQ (fixture.processor.getMixEngine().isTalkActive(), c.talkingAfterRelease);
        }
    }

    // A host that is not playing runs no block: the press must show all the same.
    TEST (Controls, TalkbackPressShowsAtOnceWithoutAnyAudioBlock)
    {
        EditorFixture fixture;
        TalkbackButton button (fixture.processor.parameters, fixture.processor.getMixEngine());
        button.setBounds (0, 0, 168, 50);
        const auto& p = getPalette();

        EXPECT_EQ (fixture.paint (button).getPixelAt (20, 25), p.buttonFill);
        button.mouseDown (mouseAt (button, { 80, 25 }));
        EXPECT_EQ (fixture.paint (button).getPixelAt (20, 25), p.talkbackFill) << "pressed, no block run";
        button.mouseUp (mouseAt (button, { 80, 25 }));
        EXPECT_EQ (fixture.paint (button).getPixelAt (20, 25), p.buttonFill) << "released: the engine's state, which never saw it";
    }

    // The settings or the about card hide the talkback and mute buttons: a microphone latched on
    // air stays in sight in the footer, and a press there ends it.
    double relativeLuminance (juce::Colour c)
    {
        const auto channel = [] (juce::uint8 v)
        {
            const auto x = v / 255.0;
            return x <= 0.03928 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
    }

    double contrast (juce::Colour a, juce::Colour b)
    {
        const auto la = relativeLuminance (a), lb = relativeLuminance (b);
        return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
    }

    // The about card shades the whole window but the strip: its status stands on a plate of its
    // own, its words as readable as the buttons' beside it, in every theme.
    TEST (Controls, UnderTheAboutCardsShadeTheStripsStatusStaysReadable)
    {
        ProcessorHarness harness (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
        for (int theme = 0; theme < 3; ++theme)
        {
            SCOPED_TRACE (theme);
            EditorFixture looks;
            looks.useTheme (theme);
            LumoEditor editor (harness.processor.editorParts());
            editor.openAboutOverlay();
            LumoEditorTestAccess::tick (editor);
            auto& strip = LumoEditorTestAccess::onAirStrip (editor);
            const auto& p = getPalette();
            const auto shot = editor.createComponentSnapshot (strip.getBounds().withRight (strip.getX() + strip.talkbackButton.getX()));

            int plate = 0, readable = 0;
            double best = 0.0;
            for (int x = 0; x < shot.getWidth(); ++x)
                for (int y = 6; y < shot.getHeight() - 6; ++y)
                {
                    const auto pixel = shot.getPixelAt (x, y);
                    plate += pixel == p.buttonFill ? 1 : 0;
                    const auto ratio = contrast (pixel, p.buttonFill);
                    best = juce::jmax (best, ratio);
                    readable += ratio >= 4.5 ? 1 : 0;
                }
            EXPECT_GT (plate, 400) << "the plate, unshaded";
            EXPECT_GT (readable, 40) << "the words' strokes, best contrast " << best;
            EXPECT_GE (contrast (p.buttonText, p.buttonFill), 4.5);
        }
    }

    TEST (Controls, WhileAPageCoversTheMainViewTheStripShowsWhatIsOnAirAndEndsTalkback)
    {
        ProcessorHarness harness (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
        const auto play = [&harness] (double seconds)
        {
            for (int samples = 0; samples < (int) (48000 * seconds); samples += 480)
                harness.process (480, BlockSignal::silence, [] (int, juce::int64) { return 0.5f; });
        };
        EditorFixture looks;
        LumoEditor editor (harness.processor.editorParts());
        auto& strip = LumoEditorTestAccess::onAirStrip (editor);
        auto& mainButton = LumoEditorTestAccess::talkbackButton (editor);
        EXPECT_FALSE (strip.isVisible()) << "the main view shows it all";

        mainButton.mouseDown (mouseAt (mainButton, { 80, 25 }));
        play (0.2);
        mainButton.mouseUp (mouseAt (mainButton, { 80, 25 }));
        play (0.05);
        ASSERT_TRUE (harness.processor.getMixEngine().isTalkActive()) << "latched by a short press";

        for (const auto cover : { 0, 1 })
        {
            SCOPED_TRACE (cover == 0 ? "settings" : "about card");
            if (cover == 0)
                editor.showSettings (true);
            else
                editor.openAboutOverlay();

            ASSERT_TRUE (strip.isVisible());
            EXPECT_EQ (strip.getBounds(), juce::Rectangle<int> (136, editor.getHeight() - 150 + 96 + 14 + 5, 360, 28));
            // Over everything but the tooltips, which the framework keeps on top.
            for (int i = editor.getIndexOfChildComponent (&strip) + 1; i < editor.getNumChildComponents(); ++i)
                EXPECT_NE (dynamic_cast<juce::TooltipWindow*> (editor.getChildComponent (i)), nullptr) << "over everything";
            LumoEditorTestAccess::tick (editor);
            const auto& p = getPalette();
            EXPECT_EQ (strip.talkbackButton.createComponentSnapshot (strip.talkbackButton.getLocalBounds()).getPixelAt (8, 14), p.talkbackFill);

            const auto click = [] (juce::Button& button) { button.setToggleState (! button.getToggleState(), juce::sendNotificationSync); };
            click (strip.muteButton);
            EXPECT_EQ (harness.value ("mute"), 1.0f);
            EXPECT_TRUE (LumoEditorTestAccess::muteButton (editor).getToggleState()) << "the main view's button follows";
            click (strip.muteButton);
            EXPECT_EQ (harness.value ("mute"), 0.0f);

            if (cover == 0)
                editor.showSettings (false);
            else
                editor.closeAboutOverlay();
            EXPECT_FALSE (strip.isVisible());
        }

        editor.showSettings (true);
        strip.talkbackButton.mouseDown (mouseAt (strip.talkbackButton, { 40, 14 }));
        play (0.1);
        strip.talkbackButton.mouseUp (mouseAt (strip.talkbackButton, { 40, 14 }));
        play (0.05);
        EXPECT_FALSE (harness.processor.getMixEngine().isTalkActive()) << "ended from the strip";
    }

    TEST (Controls, APressTheWindowLosesEndsTalkbackAndALatchedOneStays)
    {
        enum class Ending
        {
            windowClosed,
            mouseLost,
            released
        };
        struct Case
        {
            const char* what;
            double heldSeconds;
            Ending ending;
            bool micAfterwards;
        };
        const Case cases[] {
            { "held as push-to-talk, the window closed while held: off", 0.8, Ending::windowClosed, false },
            { "held as push-to-talk, the mouse lost while held: off at the next tick", 0.8, Ending::mouseLost, false },
            { "0.2 s into a press, the window closed: off, not latched", 0.2, Ending::windowClosed, false },
            { "0.2 s into a press, the mouse lost: off, not latched", 0.2, Ending::mouseLost, false },
            { "latched by a short press, then the window closed: still on", 0.2, Ending::released, true },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            ProcessorHarness harness (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
            const auto mic = [] (int, juce::int64)
            { return 0.5f; };
            {
                LumoEditor editor (harness.processor.editorParts());
                auto& button = LumoEditorTestAccess::talkbackButton (editor);
                button.mouseDown (mouseAt (button, { 80, 25 }));
                for (int samples = 0; samples < (int) (48000 * c.heldSeconds); samples += 480)
                    harness.process (480, BlockSignal::silence, mic);
                ASSERT_TRUE (harness.processor.getMixEngine().isTalkActive());

                if (c.ending == Ending::released)
                    button.mouseUp (mouseAt (button, { 80, 25 }));
                if (c.ending == Ending::mouseLost)
                {
                    // No mouse button is down any more, and the release never came.
                    LumoEditorTestAccess::tick (editor);
                    EXPECT_FALSE (button.isHeld());
                    EXPECT_EQ (harness.value ("talkback"), 0.0f);
                }
            }
            EXPECT_EQ (harness.value ("talkback"), 0.0f);

            // The mix after the window, once the 20 ms ramps have settled.
            LumoProcessorTestAccess::stopServerKeepRingOpen (harness.processor);
            harness.drainRing();
            for (int block = 0; block < 10; ++block)
                harness.process (480, BlockSignal::silence, mic);
            const auto mix = harness.drainRing();
            ASSERT_FALSE (mix.empty());
            EXPECT_EQ (harness.processor.getMixEngine().isTalkActive(), c.micAfterwards);
            EXPECT_NEAR (mix.back(), c.micAfterwards ? 0.5f : 0.0f, 1.0e-3f);
        }
    }

} // namespace

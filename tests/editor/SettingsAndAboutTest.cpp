#include "support/EditorFixture.h"
#include "support/LumoEditorTestAccess.h"
#include "support/ProcessResources.h"
#include "dsp/LoudnessMeter.h"
#include "midi/MidiMapping.h"

#include <gtest/gtest.h>

namespace
{
    using Access = LumoEditorTestAccess;
    using lumo::editor::pages::AboutOverlay;
    using lumo::editor::pages::SettingsView;
    using lumo::editor::shared::getPalette;
    using lumo::editor::shared::themeCount;

    /** An editor with its settings open, over the fixture's processor (at the MIDI section when asked). */
    struct OpenSettings
    {
        explicit OpenSettings (EditorFixture& fixture, SettingsView::Section section = SettingsView::Section::general)
            : editor (fixture.processor.editorParts()),
              view (Access::settingsView (editor))
        {
            editor.showSettings (true);
            view.showSection (section);
        }

        LumoEditor editor;
        SettingsView& view;
    };

    TEST (SettingsView, LearnMovesBetweenRowsAndTwiceDisarms)
    {
        EditorFixture fixture;
        OpenSettings open (fixture, SettingsView::Section::midi);
        auto& view = open.view;
        const auto learn = [&] (int row)
        { view.learnButtons[(size_t) row].onClick(); };

        learn (2);
        EXPECT_EQ (view.learnButtons[2].getButtonText(), juce::String::fromUTF8 ("Move a control\xe2\x80\xa6"));
        EXPECT_EQ (view.learnButtons[2].getBounds(), juce::Rectangle<int> (472 - 160 - 16, 36 + 80 + 6, 160, 28));
        learn (4);
        EXPECT_EQ (view.learnButtons[2].getButtonText(), "Learn");
        EXPECT_EQ (view.learnButtons[2].getWidth(), 96);
        EXPECT_EQ (view.learnButtons[4].getButtonText(), juce::String::fromUTF8 ("Move a control\xe2\x80\xa6"));
        EXPECT_EQ (view.learnButtons[4].getWidth(), 160);
        EXPECT_EQ (fixture.processor.getMidiRemote().getLearnTarget(), 4);

        learn (4);
        EXPECT_EQ (fixture.processor.getMidiRemote().getLearnTarget(), -1) << "twice disarms";
        EXPECT_EQ (fixture.processor.getMidiRemote().getMapping (4), -1) << "without changing the mapping";
        EXPECT_EQ (view.learnButtons[4].getButtonText(), "Learn");
    }

    TEST (SettingsView, ALearntControllerShowsWithinTwoTicksThenMovesAndIsEchoed)
    {
        EditorFixture fixture;
        OpenSettings open (fixture, SettingsView::Section::midi);
        auto& view = open.view;
        EXPECT_FALSE (view.clearButtons[4].isVisible()) << "not assigned: no clear button";

        view.learnButtons[4].onClick(); // Master
        juce::MidiBuffer in;
        in.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 0);
        fixture.processorHarness.block (in);
        for (int tick = 0; tick < 2; ++tick)
        {
            fixture.processorHarness.tick();
            Access::tick (open.editor);
        }
        EXPECT_EQ (fixture.processor.getMidiRemote().getMapping (4), lumo::midi::midimapping::make (1, 1, 7));
        EXPECT_EQ (view.learnButtons[4].getButtonText(), "Learn");
        EXPECT_TRUE (view.clearButtons[4].isVisible());

        juce::MidiBuffer move;
        move.addEvent (juce::MidiMessage::controllerEvent (1, 7, 0), 0);
        fixture.processorHarness.block (move);
        fixture.processorHarness.tick();
        EXPECT_FLOAT_EQ (fixture.processor.parameters.getParameter ("master")->getValue(), 0.0f) << "the controller moves master";

        fixture.setNormalised ("master", 1.0f);
        fixture.processorHarness.tick();
        bool echoed = false;
        for (const auto metadata : fixture.processorHarness.block ({}))
            echoed = echoed || (metadata.getMessage().isController() && metadata.getMessage().getControllerNumber() == 7);
        EXPECT_TRUE (echoed) << "feedback on the MIDI output";

        view.clearButtons[4].onClick();
        EXPECT_EQ (fixture.processor.getMidiRemote().getMapping (4), -1);
        EXPECT_FALSE (view.clearButtons[4].isVisible());
    }

    // The page's two sections: the general one's MIDI card opens the MIDI controls, whose rows
    // and switch show only there; "Settings" and Escape go back, and going back, or closing the
    // settings, disarms a learn.
    TEST (SettingsView, TheMidiCardOpensItsSectionAndEscapeComesBack)
    {
        EditorFixture fixture;
        OpenSettings open (fixture);
        auto& view = open.view;
        EXPECT_EQ (view.getSection(), SettingsView::Section::general);
        EXPECT_TRUE (view.openMidiButton.isVisible());
        EXPECT_FALSE (view.learnButtons[0].isVisible());
        EXPECT_FALSE (view.feedbackButton.isVisible());

        view.openMidiButton.onClick();
        EXPECT_EQ (view.getSection(), SettingsView::Section::midi);
        for (const auto& learn : view.learnButtons)
            EXPECT_TRUE (learn.isVisible());
        EXPECT_TRUE (view.feedbackButton.isVisible());
        EXPECT_FALSE (view.portButton.isVisible());
        EXPECT_LE (view.backButton.getBottom(), SettingsView::smallestHeight) << "eight rows and the way back fit the page";

        view.learnButtons[7].onClick(); // the OBS light
        EXPECT_EQ (fixture.processor.getMidiRemote().getLearnTarget(), lumo::midi::midicontrol::obsLight);
        EXPECT_TRUE (open.editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_EQ (view.getSection(), SettingsView::Section::general) << "Escape: one section back";
        EXPECT_EQ (fixture.processor.getMidiRemote().getLearnTarget(), -1);
        EXPECT_TRUE (Access::settingsOpen (open.editor));

        view.openMidiButton.onClick();
        view.backButton.onClick();
        EXPECT_EQ (view.getSection(), SettingsView::Section::general);
        view.openMidiButton.onClick();
        open.editor.showSettings (false);
        open.editor.showSettings (true);
        EXPECT_EQ (view.getSection(), SettingsView::Section::general) << "the settings open on their general section";
    }

    // The open port picker covers what it stands over to its very edge: not a pixel of the chosen
    // "None" target's accent outline shows beside it, in any theme.
    TEST (SettingsView, TheOpenPortPickerLeavesNoSliverOfWhatIsUnderIt)
    {
        for (int theme = 0; theme < themeCount; ++theme)
        {
            SCOPED_TRACE (theme);
            EditorFixture fixture;
            fixture.useTheme (theme);
            OpenSettings open (fixture);
            auto& view = open.view;
            view.portButton.onClick();
            ASSERT_TRUE (view.isPortPickerOpen());
            const auto none = view.loudnessTargetBounds ((int) std::size (lumo::dsp::LoudnessMeter::targets) - 1);
            const auto shot = view.createComponentSnapshot (view.getLocalBounds());
            const auto& p = getPalette();
            int accent = 0;
            for (int y = none.getY(); y < none.getBottom(); ++y)
                for (int x = view.portPicker.getRight() - 2; x < none.getRight() + 2; ++x)
                    accent += colourDistance (shot.getPixelAt (x, y), p.accent) < 40 ? 1 : 0;
            EXPECT_EQ (accent, 0);
        }
    }

    TEST (SettingsView, ClosingTheSettingsOrTheWindowDisarms)
    {
        EditorFixture fixture;
        {
            OpenSettings open (fixture);
            open.view.learnButtons[1].onClick();
            open.editor.showSettings (false);
            EXPECT_EQ (fixture.processor.getMidiRemote().getLearnTarget(), -1);

            open.editor.showSettings (true);
            open.view.learnButtons[1].onClick();
            EXPECT_EQ (fixture.processor.getMidiRemote().getLearnTarget(), 1);
        }
        EXPECT_EQ (fixture.processor.getMidiRemote().getLearnTarget(), -1) << "the window closed";
    }

    TEST (SettingsView, ThemeCardHitTest)
    {
        EditorFixture fixture;
        OpenSettings open (fixture);
        // At 472 wide: cards 140 wide at x 16, 166 and 316, from y 44 to 121.
        struct Case
        {
            int x, y, card;
        };
        const Case cases[] {
            { 16, 44, 0 },
            { 155, 121, 0 },
            { 156, 80, -1 },
            { 165, 80, -1 },
            { 166, 80, 1 },
            { 305, 80, 1 },
            { 316, 80, 2 },
            { 455, 80, 2 },
            { 456, 80, -1 },
            { 15, 80, -1 },
            { 100, 43, -1 },
            { 100, 122, -1 },
        };
        for (const auto& c : cases)
            EXPECT_EQ (open.view.themeCardAt (c.x, c.y), c.card) << c.x << ", " << c.y;
    }

    TEST (SettingsView, WithThePickerOpenAThemeClickOnlyClosesIt)
    {
        EditorFixture fixture;
        OpenSettings open (fixture);
        auto& view = open.view;
        int chosen = -1;
        view.onThemeChosen = [&] (int theme)
        { chosen = theme; };

        view.portButton.onClick();
        ASSERT_TRUE (view.portPicker.isVisible());
        EXPECT_EQ (view.portPicker.getBounds(), juce::Rectangle<int> (456 - 300, 218 + 6, 300, 280));
        view.mouseUp (mouseAt (view, { 350.0f, 80.0f }));
        EXPECT_FALSE (view.portPicker.isVisible());
        EXPECT_EQ (chosen, -1);
        view.mouseUp (mouseAt (view, { 350.0f, 80.0f }));
        EXPECT_EQ (chosen, 2);
    }

    TEST (SettingsView, PortButtonAndTheShortMessageOfABusyPort)
    {
        EditorFixture fixture;
        OpenSettings open (fixture);
        auto& view = open.view;
        EXPECT_EQ (view.portButton.getButtonText(), "Automatic");

        view.portPicker.onPortChosen (47105);
        EXPECT_EQ (view.portButton.getButtonText(), "47105");
        EXPECT_FALSE (view.portPicker.isVisible());

        // The port row (70, 188, w - 246, 30): the address, then the short message in danger.
        const auto dangerPixels = [&view]
        {
            const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
            int count = 0;
            for (int y = 188; y < 218; ++y)
                for (int x = 70; x < 296; ++x)
                    count += image.getPixelAt (x, y) == getPalette().danger ? 1 : 0;
            return count;
        };
        EXPECT_EQ (dangerPixels(), 0);

        HeldPort busy (47107);
        view.portPicker.onPortChosen (47107);
        EXPECT_EQ (view.portButton.getButtonText(), "47107");
        EXPECT_GT (dangerPixels(), 3);
    }

    TEST (AboutOverlay, CardGeometryAndClosing)
    {
        EditorFixture fixture;
        LumoEditor editor (fixture.processor.editorParts());
        auto& about = Access::aboutOverlay (editor);
        Access::brandArea (editor).onClick();
        ASSERT_TRUE (about.isVisible());

        EXPECT_EQ (about.getBounds(), juce::Rectangle<int> (0, 0, 520, 760));
        EXPECT_EQ (about.cardBounds(), juce::Rectangle<int> (34, 178, 452, 404));
        EXPECT_EQ (about.webLink.getRight(), 462);
        EXPECT_EQ (about.closeButton.getBounds(), juce::Rectangle<int> (366, 526, 96, 34));

        about.mouseUp (mouseAt (about, { 100.0f, 450.0f }));
        EXPECT_TRUE (about.isVisible()) << "the card's empty lower part";
        about.mouseUp (mouseAt (about, { 10.0f, 10.0f }));
        EXPECT_FALSE (about.isVisible()) << "outside the card";

        editor.openAboutOverlay();
        about.closeButton.onClick();
        EXPECT_FALSE (about.isVisible());

        editor.chooseTheme (2);
        editor.openAboutOverlay();
        // The link's underline takes the new accent: half of it over the Light card.
        const auto image = about.createComponentSnapshot (about.getLocalBounds(), true, 1.0f);
        const auto underline = getPalette (2).cardFill.overlaidWith (getPalette (2).accent.withAlpha (0.5f));
        EXPECT_LE (colourDistance (image.getPixelAt (about.webLink.getX() + 10, about.webLink.getY() + 18), underline), 2);
    }

    TEST (AboutOverlay, ASmallWindowKeepsTheMargins)
    {
        EditorFixture fixture;
        AboutOverlay about;
        about.setBounds (0, 0, 300, 260);
        about.refresh();
        EXPECT_EQ (about.cardBounds(), juce::Rectangle<int> (20, 20, 260, 220));
        EXPECT_EQ (about.closeButton.getBounds(), juce::Rectangle<int> (160, 184, 96, 34));
    }

    /** The colour of a choice's top edge in the page as painted: the accent marks the one chosen. */
    juce::Colour topEdgeOf (SettingsView& view, juce::Rectangle<int> choice)
    {
        return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f).getPixelAt (choice.getCentreX(), choice.getY());
    }

    TEST (SettingsView, TheChosenInterfaceSizeIsMarkedInEachTheme)
    {
        for (int theme = 0; theme < themeCount; ++theme)
        {
            SCOPED_TRACE (theme);
            EditorFixture fixture;
            fixture.useTheme (theme);
            OpenSettings open (fixture);
            auto& view = open.view;
            const auto topEdge = [&view] (int index)
            { return topEdgeOf (view, view.interfaceSizeBounds (index)); };
            const auto& p = getPalette();

            EXPECT_EQ (view.interfaceSizeBounds (2).getRight(), 472 - 16);
            EXPECT_EQ (view.interfaceSizeBounds (0).getY(), 11);
            EXPECT_EQ (topEdge (0), p.accent) << "100 % by default";
            EXPECT_NE (topEdge (2), p.accent);
            view.mouseUp (mouseAt (view, view.interfaceSizeBounds (2).getCentre().toFloat()));
            EXPECT_EQ (topEdge (2), p.accent);
            EXPECT_NE (topEdge (0), p.accent);
        }
    }

    // The loudness target is the instance's, chosen in the output card below the port: a click on
    // a choice gives it to the meter and marks it, in every theme; "None" takes it away.
    TEST (SettingsView, TheLoudnessTargetIsChosenInTheOutputCardAndMarked)
    {
        for (int theme = 0; theme < themeCount; ++theme)
        {
            SCOPED_TRACE (theme);
            EditorFixture fixture;
            fixture.useTheme (theme);
            OpenSettings open (fixture);
            auto& view = open.view;
            auto& meter = fixture.processor.getLoudnessMeter();
            const auto topEdge = [&view] (int index)
            { return topEdgeOf (view, view.loudnessTargetBounds (index)); };
            const auto& p = getPalette();
            const auto none = (int) std::size (lumo::dsp::LoudnessMeter::targets) - 1;

            EXPECT_EQ (view.loudnessTargetBounds (none).getRight(), 472 - 16);
            EXPECT_GE (view.loudnessTargetBounds (0).getY(), 148 + 76) << "below the port row";
            EXPECT_LE (view.loudnessTargetBounds (0).getBottom(), 148 + 116) << "inside the output card";
            EXPECT_EQ (topEdge (none), p.accent) << "none by default";

            view.mouseUp (mouseAt (view, view.loudnessTargetBounds (1).getCentre().toFloat()));
            EXPECT_EQ (meter.getTarget(), -16);
            EXPECT_EQ (topEdge (1), p.accent);
            EXPECT_NE (topEdge (none), p.accent);

            view.mouseUp (mouseAt (view, view.loudnessTargetBounds (none).getCentre().toFloat()));
            EXPECT_EQ (meter.getTarget(), 0);
            EXPECT_EQ (topEdge (none), p.accent);
        }
    }

    TEST (AboutOverlay, TheLowerHalfShowsTheLicenceNotices)
    {
        for (int theme = 0; theme < themeCount; ++theme)
        {
            SCOPED_TRACE (theme);
            EditorFixture fixture;
            fixture.useTheme (theme);
            LumoEditor editor (fixture.processor.editorParts());
            auto& about = Access::aboutOverlay (editor);
            editor.openAboutOverlay();
            const auto image = about.createComponentSnapshot (about.getLocalBounds(), true, 1.0f);
            const auto area = about.noticesArea().getSmallestIntegerContainer();
            const auto& p = getPalette();

            // Three notices, each a line of text in the muted colour, 17 + 6 pixels apart.
            for (int notice = 0; notice < 3; ++notice)
            {
                int lettering = 0;
                for (int y = area.getY() + 23 * notice + 2; y < area.getY() + 23 * notice + 15; ++y)
                    for (int x = area.getX(); x < area.getRight(); ++x)
                        lettering += colourDistance (image.getPixelAt (x, y), p.textMuted) <= 24 ? 1 : 0;
                EXPECT_GT (lettering, 40) << "notice " << notice;
            }
            EXPECT_EQ (image.getPixelAt (area.getX() + 10, area.getY() + 23 * 3 + 10), p.cardFill) << "nothing under the notices";
        }
    }

} // namespace

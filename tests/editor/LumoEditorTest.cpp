#include "support/EditorFixture.h"
#include "support/LumoEditorTestAccess.h"
#include "support/ProcessResources.h"
#include "support/RepaintCounter.h"
#include "support/TestSocket.h"
#include "editor/pages/PortPicker.h"
#include "editor/shared/Texts.h"
#include "server/ServerHost.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
    using Access = LumoEditorTestAccess;
    using lumo::editor::mainview::ObsPanel;
    using lumo::editor::pages::PortPicker;
    using lumo::editor::shared::getPalette;
    using lumo::editor::shared::themeCount;

    /** An editor on the fixture's processor, painted as the window shows it. */
    struct OpenEditor
    {
        explicit OpenEditor (EditorFixture& fixture) : editor (fixture.processor.editorParts()) {}
        juce::Image paint() { return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f); }
        LumoEditor editor;
    };

    TEST (LumoEditor, ChildrenSitWhereTheLayoutPutsThemAt520)
    {
        EditorFixture fixture;
        OpenEditor open (fixture);
        // clang-format off
        const std::map<std::string, juce::Rectangle<int>> expected {
            { "settingsButton", { 470, 22, 26, 26 } },
            { "brandArea", { 24, 18, 430, 62 } },
            { "programmeKnob", { 102, 136, 84, 108 } },
            { "micKnob", { 53, 292, 84, 108 } },
            { "micMeter", { 124, 324, 6, 54 } },
            { "dimKnob", { 151, 292, 84, 108 } },
            { "talkbackButton", { 60, 460, 168, 50 } },
            { "masterFader", { 329, 156, 66, 268 } },
            { "outMeters", { 413, 156, 34, 268 } },
            { "muteButton", { 313, 460, 150, 50 } },
            { "obsPanel", { 24, 540, 472, 166 } },
        };
        // clang-format on
        for (const auto& [name, child] : Access::children (open.editor))
            EXPECT_EQ (child->getBounds(), expected.at (name)) << name;
        EXPECT_EQ (Access::mainArea (open.editor), juce::Rectangle<int> (24, 96, 472, 430));
    }

    TEST (LumoEditor, WindowHeightFollowsThePanelAndTheSettings)
    {
        EditorFixture fixture;
        OpenEditor open (fixture);
        auto& editor = open.editor;
        auto& panel = Access::obsPanel (editor);
        const auto height = [&]
        { return editor.getHeight(); };

        EXPECT_EQ (editor.getWidth(), 520);
        EXPECT_EQ (height(), 760);
        editor.showSettings (true);
        EXPECT_EQ (height(), 760) << "settings open over the open panel: every row of the page fits";
        editor.showSettings (false);
        panel.howToLink.onClick();
        EXPECT_EQ (height(), 832) << "how-to open";
        editor.showSettings (true);
        EXPECT_EQ (height(), 832) << "settings open over the open how-to";
        editor.showSettings (false);
        panel.mouseUp (mouseAt (panel, { 200.0f, 60.0f }));
        EXPECT_EQ (height(), 832) << "a click below the toggle band does not collapse";
        EXPECT_EQ (panel.getTooltip(), "") << "open, the panel says it all";
        panel.mouseUp (mouseAt (panel, { 200.0f, 10.0f }));
        EXPECT_EQ (height(), 644) << "collapsed";
        EXPECT_EQ (panel.getTooltip(), "Waiting for OBS\nAdd a Browser source with this address in OBS.") << "collapsed, the dot's reason";
        editor.showSettings (true);
        EXPECT_EQ (height(), 754) << "settings open over a collapsed panel";
        editor.showSettings (false);
        EXPECT_EQ (height(), 644);
        panel.mouseUp (mouseAt (panel, { 200.0f, 45.0f }));
        EXPECT_EQ (height(), 832) << "expanded by a click anywhere; the steps were still open";
        EXPECT_EQ (editor.getWidth(), 520);
    }

    TEST (LumoEditor, PaintsTheBackgroundCardDividersAndReadoutInEachTheme)
    {
        for (int theme = 0; theme < themeCount; ++theme)
        {
            SCOPED_TRACE (theme);
            EditorFixture fixture;
            fixture.useTheme (theme);
            const auto& p = getPalette();
            OpenEditor open (fixture);
            const auto image = open.paint();

            EXPECT_EQ (image.getPixelAt (5, 0), p.backgroundTop);
            EXPECT_EQ (image.getPixelAt (5, 400), p.backgroundBase) << "below 0.45 x 760";
            EXPECT_EQ (image.getPixelAt (40, 420), p.cardFill);
            EXPECT_LE (colourDistance (image.getPixelAt (144, 257), p.cardFill.overlaidWith (p.cardBorder)), 1) << "the horizontal divider";
            EXPECT_LE (colourDistance (image.getPixelAt (272, 300), p.cardFill.overlaidWith (p.cardBorder)), 1) << "the vertical divider";
            EXPECT_LE (colourDistance (image.getPixelAt (300, 720), p.backgroundBase.overlaidWith (p.cardBorder)), 2) << "the footer line";
            EXPECT_EQ (image.getPixelAt (300, 721), p.backgroundBase);

            // The master readout, "0.0 dB", in (333, 430, 80, 18).
            int readout = 0;
            for (int y = 430; y < 448; ++y)
                for (int x = 333; x < 413; ++x)
                    readout += image.getPixelAt (x, y) == p.textPrimary ? 1 : 0;
            EXPECT_GT (readout, 10);
        }
    }

    // A theme chosen where the settings folder cannot be made (a file stands in its place): the
    // footer says so in the warning colour, on the settings page as under the main view, in each
    // theme, while the save keeps failing; once the folder can be made, the next try saves and
    // the signature is back.
    TEST (LumoEditor, TheFooterSaysWhileASaveFailsAndStopsOnceItIsMade)
    {
        EditorFixture fixture;
        const auto file = fixture.processor.getSettings().getFile().getSettingsFile();
        const auto folder = file.getParentDirectory();
        ASSERT_TRUE (! folder.exists() && folder.replaceWithText ("in the way"));
        OpenEditor open (fixture);
        auto& editor = open.editor;
        // Left of the strip, whose dot has the warning colour while OBS is awaited.
        const auto area = Access::footerTextArea (editor).withRight (Access::onAirStrip (editor).getX());
        const auto settleUntil = [&] (bool failing)
        {
            for (int i = 0; i < 400 && (fixture.processor.editorParts().settings.getSaveProblem() != lumo::settings::SaveProblem::none) != failing; ++i)
                juce::Thread::sleep (10);
            Access::tick (editor);
        };
        // Text pixels of this colour: well apart from the background, and a blend of the two.
        const auto pixelsOf = [&] (juce::Colour colour)
        {
            const auto image = open.paint();
            const auto background = getPalette().backgroundBase;
            int count = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                {
                    const auto pixel = image.getPixelAt (x, y);
                    if (colourDistance (pixel, background) < 24)
                        continue;
                    for (int step = 1; step <= 40; ++step)
                        if (colourDistance (pixel, background.interpolatedWith (colour, (float) step / 40.0f)) <= 3)
                        {
                            ++count;
                            break;
                        }
                }
            return count;
        };

        struct Case
        {
            int theme;
            bool settingsOpen;
        };
        for (const auto& c : { Case { 0, true }, Case { 1, true }, Case { 2, true }, Case { 1, false } })
        {
            SCOPED_TRACE (juce::String (c.theme) + (c.settingsOpen ? " settings" : " main view"));
            editor.showSettings (c.settingsOpen);
            editor.chooseTheme (c.theme);
            settleUntil (true);
            EXPECT_EQ (Access::footerText (editor), lumo::editor::shared::texts::notSavedNotWritable.get());
            EXPECT_GT (pixelsOf (getPalette().warning), 20) << "in the warning colour";
            EXPECT_EQ (pixelsOf (getPalette().textMuted), 0) << "the signature is gone";
        }

        ASSERT_TRUE (folder.deleteFile());
        editor.showSettings (true);
        settleUntil (false);
        EXPECT_EQ (Access::footerText (editor), lumo::editor::shared::texts::footer.get());
        EXPECT_EQ (pixelsOf (getPalette().warning), 0);
        EXPECT_GT (pixelsOf (getPalette().textMuted), 20);
        lumo::settings::SettingsWriter::waitUntilIdle();
        EXPECT_TRUE (file.loadFileAsString().contains ("name=\"theme\" val=\"1\"")) << file.loadFileAsString();
    }

    TEST (LumoEditor, TheReadoutFollowsAnAutomatedMaster)
    {
        EditorFixture fixture;
        OpenEditor open (fixture);
        const auto readout = [&]
        { return open.paint().getClippedImage ({ 333, 430, 80, 18 }).createCopy(); };
        const auto before = readout();
        fixture.setPlain ("master", -20.0f);
        Access::tick (open.editor);
        const auto after = readout();

        int differing = 0;
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 80; ++x)
                differing += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
        EXPECT_GT (differing, 10);
    }

    TEST (LumoEditor, AThemeChoiceRepaintsEveryOpenEditorAndIsSaved)
    {
        EditorFixture first, second;
        OpenEditor a (first), b (second);
        a.editor.chooseTheme (2);
        EXPECT_EQ (b.paint().getPixelAt (5, 0), getPalette (2).backgroundTop);
        EXPECT_EQ (a.paint().getPixelAt (5, 0), getPalette (2).backgroundTop);

        EXPECT_TRUE (first.processorHarness.home.savedSettings().contains ("name=\"theme\" val=\"2\""));
        a.editor.chooseTheme (7);
        EXPECT_EQ (lumo::editor::shared::themeIndex.load(), 2) << "clamped";
        a.editor.chooseTheme (-3);
        EXPECT_EQ (lumo::editor::shared::themeIndex.load(), 0);
    }

    /** The pixel of an area nearest to a colour, and how near it is. */
    int nearestTo (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        int nearest = 255;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                nearest = juce::jmin (nearest, colourDistance (image.getPixelAt (x, y), colour));
        return nearest;
    }

    TEST (LumoEditor, AThemeChosenInOneWindowReachesTheOtherWhole)
    {
        EditorFixture first, second;
        OpenEditor a (first), b (second);
        a.editor.chooseTheme (2);

        const auto& light = getPalette (2);
        const auto image = b.paint();
        EXPECT_EQ (image.getPixelAt (5, 0), light.backgroundTop) << "the background";
        EXPECT_EQ (image.getPixelAt (40, 420), light.cardFill) << "the main card";
        EXPECT_EQ (image.getPixelAt (24 + 300, 540 + 20), light.cardFill) << "the panel's card";
        // The address, http://127.0.0.1:47101/obs, in the field at (40, 636, 282, 36): drawn in
        // Light's dark text, not in the pale text of the theme it was set in.
        EXPECT_LE (nearestTo (image, { 52, 642, 200, 24 }, light.textPrimary), 24);
        EXPECT_EQ (Access::obsPanel (b.editor).addressField.findColour (juce::TextEditor::textColourId), light.textPrimary);
        EXPECT_EQ (b.editor.getLookAndFeel().findColour (juce::CaretComponent::caretColourId), light.accent) << "the look-and-feel's colours";
    }

    /** Remembers the areas a component was asked to repaint, as a window would before painting them. */
    struct RecordedRepaints : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override
        {
            everything = true;
            return true;
        }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            areas.add (area);
            return true;
        }
        void releaseResources() override {}

        juce::RectangleList<int> areas;
        bool everything = false;
    };

    TEST (LumoEditor, WhatTheTimerRepaintsLeavesNoOldGlyphsOfTheReadout)
    {
        struct Case
        {
            float from, to;
        };
        const Case cases[] {
            { 0.0f, -20.0f },
            { -20.0f, -100.0f },
            { 6.5f, 0.0f },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.from) + " dB to " + juce::String (c.to) + " dB");
            EditorFixture fixture;
            fixture.setPlain ("master", c.from);
            OpenEditor open (fixture);
            open.editor.setVisible (true);
            Access::tick (open.editor);
            auto screen = open.paint();

            // Automation moves master; the window repaints only what was asked for.
            auto* recorder = new RecordedRepaints();
            open.editor.setCachedComponentImage (recorder);
            recorder->everything = false;
            fixture.setPlain ("master", c.to);
            Access::tick (open.editor);
            ASSERT_FALSE (recorder->everything);
            {
                juce::Graphics g (screen);
                g.reduceClipRegion (recorder->areas);
                open.editor.paintEntireComponent (g, true);
            }
            open.editor.setCachedComponentImage (nullptr);

            const auto whole = open.paint();
            // The renderer may shade a clip's edge by one step; an old glyph differs by far more.
            int stale = 0;
            for (int y = 0; y < whole.getHeight(); ++y)
                for (int x = 0; x < whole.getWidth(); ++x)
                    stale += colourDistance (screen.getPixelAt (x, y), whole.getPixelAt (x, y)) > 4 ? 1 : 0;
            EXPECT_EQ (stale, 0) << "pixels left from before the change";
        }
    }

    /** Whether a window is drawn at this scale, and only scaled. */
    bool zoomedBy (const LumoEditor& editor, float scale)
    {
        const auto t = editor.getTransform();
        const auto near = [] (float a, float b)
        { return std::abs (a - b) < 1.0e-5f; };
        return near (t.mat00, scale) && near (t.mat11, scale) && near (t.mat01, 0.0f) && near (t.mat10, 0.0f) && near (t.mat02, 0.0f)
            && near (t.mat12, 0.0f);
    }

    TEST (LumoEditor, TheInterfaceSizeZoomsTheWholeWindowOverTheHostScale)
    {
        struct Case
        {
            const char* stored;
            float scale;
        };
        const Case cases[] {
            { "85", 0.85f },
            { "70", 0.7f },
            { "100", 1.0f },
            { "50", 1.0f },
            { "big", 1.0f },
            { nullptr, 1.0f },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.stored != nullptr ? c.stored : "(missing)");
            EditorFixture fixture;
            if (c.stored != nullptr)
                fixture.processor.getSettings().getFile().writeValue ("interfaceSize", c.stored);
            OpenEditor open (fixture);
            auto& editor = open.editor;

            EXPECT_TRUE (zoomedBy (editor, c.scale));
            EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 520, 760)) << "laid out at 100 %";
            editor.setScaleFactor (1.5f);
            EXPECT_TRUE (zoomedBy (editor, 1.5f * c.scale)) << "on top of the host's scale";
        }
    }

    TEST (LumoEditor, ASizeChosenInTheSettingsZoomsEveryOpenWindowAndIsRemembered)
    {
        EditorFixture fixture;
        OpenEditor a (fixture);
        lumo::plugin::LumoProcessor other; // another instance, with its window open
        LumoEditor b (other.editorParts());
        a.editor.setScaleFactor (1.25f);
        a.editor.showSettings (true);
        auto& view = Access::settingsView (a.editor);

        view.mouseUp (mouseAt (view, view.interfaceSizeBounds (2).getCentre().toFloat()));
        EXPECT_TRUE (zoomedBy (a.editor, 1.25f * 0.7f));
        EXPECT_TRUE (zoomedBy (b, 0.7f)) << "the other open window";
        lumo::settings::SettingsWriter::waitUntilIdle();
        EXPECT_TRUE (lumo::settings::UserSettings::fileOnDisk().loadFileAsString().contains ("name=\"interfaceSize\" val=\"70\""));

        view.mouseUp (mouseAt (view, view.interfaceSizeBounds (1).getCentre().toFloat()));
        EXPECT_TRUE (zoomedBy (b, 0.85f));
        view.mouseUp (mouseAt (view, view.interfaceSizeBounds (1).getTopLeft().toFloat() - juce::Point<float> (1.0f, 0.0f)));
        EXPECT_TRUE (zoomedBy (b, 0.85f)) << "a click beside the choices";

        // A new host process: nothing chosen yet in it, the settings file remembers.
        LumoEditor::processInterfaceSize = 0;
        lumo::plugin::LumoProcessor later;
        LumoEditor laterEditor (later.editorParts());
        EXPECT_TRUE (zoomedBy (laterEditor, 0.85f));
    }

    TEST (LumoEditor, SoftwareDrawingChosenInOneWindowReachesEveryWindowAndIsRemembered)
    {
        EditorFixture fixture;
        OpenEditor a (fixture);
        lumo::plugin::LumoProcessor other; // another instance, with its window open
        LumoEditor b (other.editorParts());
        a.editor.showSettings (true);
        auto& view = Access::settingsView (a.editor);
        view.setDrawingChoiceShown (true); // shown on Windows only
        const auto savedDrawing = []
        {
            lumo::settings::SettingsWriter::waitUntilIdle();
            return juce::parseXML (lumo::settings::UserSettings::fileOnDisk())->getChildByAttribute ("name", "drawing")->getStringAttribute ("val");
        };
        const auto click = [&view] { view.mouseUp (mouseAt (view, view.drawingChoiceBounds().getCentre().toFloat())); };

        EXPECT_FALSE (view.showsSoftwareDrawing()) << "automatic by default";
        click();
        EXPECT_TRUE (view.showsSoftwareDrawing());
        EXPECT_TRUE (Access::settingsView (b).showsSoftwareDrawing()) << "the other open window";
        EXPECT_EQ (b.describeDrawing()["softwareForced"], juce::var (true));
        EXPECT_EQ (savedDrawing(), "software");

        click();
        EXPECT_FALSE (Access::settingsView (b).showsSoftwareDrawing());
        EXPECT_EQ (savedDrawing(), "automatic");
        click();

        // A new host process: nothing chosen yet in it, the settings file remembers.
        LumoEditor::processSoftwareDrawing = -1;
        lumo::plugin::LumoProcessor later;
        LumoEditor laterEditor (later.editorParts());
        EXPECT_TRUE (Access::settingsView (laterEditor).showsSoftwareDrawing());
        EXPECT_EQ (laterEditor.describeDrawing()["softwareForced"], juce::var (true));
        EXPECT_TRUE (laterEditor.describeDrawing()["direct2DCannotDraw"].isVoid()) << "forced, the system is not asked";
    }

    TEST (LumoEditor, EscapeClosesTheInnermostLayerAndTheWindowTakesKeysOnlyMeanwhile)
    {
        EditorFixture fixture;
        OpenEditor open (fixture);
        auto& editor = open.editor;
        auto& settings = Access::settingsView (editor);
        const juce::KeyPress escape (juce::KeyPress::escapeKey);
        const auto takesKeys = [&editor] { return editor.getWantsKeyboardFocus() && editor.getMouseClickGrabsKeyboardFocus(); };
        EXPECT_FALSE (takesKeys()) << "on the main view a click leaves the keys with the host";

        editor.showSettings (true);
        EXPECT_TRUE (takesKeys());
        settings.portButton.onClick();
        ASSERT_TRUE (settings.isPortPickerOpen());
        EXPECT_TRUE (editor.keyPressed (escape));
        EXPECT_FALSE (settings.isPortPickerOpen());
        EXPECT_TRUE (Access::settingsOpen (editor)) << "the picker first";

        editor.openAboutOverlay();
        EXPECT_TRUE (editor.keyPressed (escape));
        EXPECT_FALSE (Access::aboutOverlay (editor).isVisible());
        EXPECT_TRUE (Access::settingsOpen (editor)) << "one Escape, one layer";
        EXPECT_TRUE (editor.keyPressed (escape));
        EXPECT_FALSE (Access::settingsOpen (editor));
        EXPECT_EQ (editor.getHeight(), 760);
        EXPECT_FALSE (takesKeys());
        EXPECT_FALSE (editor.keyPressed (escape)) << "nothing left to close: the host may use the key";
        EXPECT_FALSE (editor.keyPressed (juce::KeyPress (' '))) << "the space bar is the host's";

        settings.portButton.onClick();
        editor.showSettings (true);
        EXPECT_FALSE (settings.isPortPickerOpen()) << "a picker never outlives its page";
        editor.openAboutOverlay();
        Access::aboutOverlay (editor).onClose();
        editor.showSettings (false);
        EXPECT_FALSE (takesKeys());
    }

    // The settings page was painted whole at every 33 ms tick: three times the main view's cost.
    TEST (LumoEditor, AnIdleSettingsPageIsNotPaintedAgainAndAChangeIs)
    {
        EditorFixture fixture;
        OpenEditor open (fixture);
        auto& editor = open.editor;
        auto& view = Access::settingsView (editor);
        editor.showSettings (true);
        Access::tick (editor);

        int repaints = 0;
        view.setCachedComponentImage (new RepaintCounter (repaints));
        repaints = 0; // the one the counter's own arrival asks for
        for (int tick = 0; tick < 10; ++tick)
            Access::tick (editor);
        EXPECT_EQ (repaints, 0) << "nothing changed";

        fixture.processor.getMidiRemote().arm (2);
        Access::tick (editor);
        EXPECT_GT (repaints, 0) << "the armed row";
        view.setCachedComponentImage (nullptr);
    }

    TEST (LumoEditor, CollapseIsRememberedByEveryInstanceAndEveryNewEditor)
    {
        EditorFixture fixture;
        {
            OpenEditor open (fixture);
            auto& panel = Access::obsPanel (open.editor);
            panel.mouseUp (mouseAt (panel, { 100.0f, 20.0f }));
        }
        OpenEditor again (fixture);
        EXPECT_EQ (again.editor.getHeight(), 644);

        lumo::plugin::LumoProcessor other; // another instance, reading the same settings file
        lumo::editor::LumoEditor otherEditor (other.editorParts());
        EXPECT_EQ (otherEditor.getHeight(), 644);
    }

    TEST (LumoEditor, OpeningTheEditorStartsAStoppedServer)
    {
        EditorFixture fixture;
        ASSERT_TRUE (fixture.processor.getServerHost().getUrl().isEmpty());
        OpenEditor open (fixture);
        EXPECT_EQ (fixture.processor.getServerHost().getUrl(), "http://127.0.0.1:47100/obs");
        EXPECT_TRUE (TestSocket (47100).isConnected());
    }

    TEST (ObsPanel, StatesAgainstARealServer)
    {
        EditorFixture fixture;
        OpenEditor open (fixture);
        auto& panel = Access::obsPanel (open.editor);
        Access::tick (open.editor);
        EXPECT_EQ (panel.getStatusText(), "Waiting for OBS");
        EXPECT_EQ (panel.getDetailText(), "Add a Browser source with this address in OBS.");
        EXPECT_EQ (panel.addressField.getText(), "http://127.0.0.1:47100/obs");
        EXPECT_TRUE (panel.copyButton.isEnabled());

        TestSocket reader (47100);
        ASSERT_TRUE (reader.send (httpGet ("/obs-stream", "127.0.0.1:47100")));
        for (int tick = 0; tick < 200 && panel.getStatusText() != "OBS is receiving audio"; ++tick)
        {
            fixture.processorHarness.processSilence (256);
            fixture.processorHarness.tick();
            Access::tick (open.editor);
            reader.receiveSome (10);
        }
        EXPECT_EQ (panel.getStatusText(), "OBS is receiving audio");
        EXPECT_EQ (panel.getDetailText(), "48 kHz stereo, uncompressed");
    }

    TEST (ObsPanel, AnExhaustedAutomaticRangeIsUnavailable)
    {
        std::vector<std::unique_ptr<HeldPort>> held;
        for (int port = 47100; port <= 47109; ++port)
            held.push_back (std::make_unique<HeldPort> (port));

        EditorFixture fixture;
        OpenEditor open (fixture);
        auto& panel = Access::obsPanel (open.editor);
        EXPECT_EQ (panel.getStatusText(), "Output unavailable");
        EXPECT_EQ (panel.getDetailText(), "No free port between 47100 and 47109: please choose another one in the settings.");
        EXPECT_EQ (panel.addressField.getText(), "");
        EXPECT_FALSE (panel.copyButton.isEnabled()) << "no address to copy";
    }

    TEST (ObsPanel, ShowsTheServersLatestErrorWhole)
    {
        std::vector<std::unique_ptr<HeldPort>> held;
        for (const auto port : { 47100, 47101, 47102, 47103, 47104, 47105, 47106, 47107, 47108, 47109, 47115, 47116 })
            held.push_back (std::make_unique<HeldPort> (port));

        EditorFixture fixture;
        OpenEditor open (fixture);
        auto& panel = Access::obsPanel (open.editor);
        struct Step
        {
            int chosenPort;
            const char* message;
        };
        const Step steps[] {
            { 47115, "Port 47115 is already in use (another application, or another LUMO instance). Please choose another one in the settings." },
            { 47116, "Port 47116 is already in use (another application, or another LUMO instance). Please choose another one in the settings." },
            { 0, "No free port between 47100 and 47109: please choose another one in the settings." },
            { 47116, "Port 47116 is already in use (another application, or another LUMO instance). Please choose another one in the settings." },
        };
        for (const auto& step : steps)
        {
            fixture.processor.getServerHost().setPort (step.chosenPort);
            Access::tick (open.editor);
            EXPECT_EQ (panel.getStatusText(), "Output unavailable");
            EXPECT_EQ (panel.getDetailText(), step.message);
        }

        // The message's remedy, on the detail line's second row (y 78 to 94 in the panel).
        const auto image = open.paint().getClippedImage (panel.getBounds());
        EXPECT_LE (nearestTo (image, { 44, 80, 300, 12 }, getPalette().textSecondary), 24);
        EXPECT_FALSE (panel.copyButton.isEnabled());
    }

    TEST (ObsPanel, RateTexts)
    {
        struct Case
        {
            double rate;
            bool french;
            const char* text;
        };
        const Case cases[] {
            { 44100.0, false, "44.1" },
            { 44100.0, true, "44,1" },
            { 44100.4, false, "44.1" },
            { 48000.0, false, "48" },
            { 88200.0, true, "88,2" },
            { 96000.0, false, "96" },
            { 22050.0, false, "22.05" },
        };
        for (const auto& c : cases)
            EXPECT_EQ (lumo::editor::shared::texts::rate (c.rate, c.french), c.text) << c.rate;
    }

    TEST (PortPicker, CellsGapsTitleAndMargins)
    {
        struct Case
        {
            int x, y, cell;
            const char* where;
        };
        const Case cases[] {
            { 12, 34, -1, "automatic, top left corner" },
            { 287, 69, -1, "automatic, bottom right" },
            { 288, 50, -2, "right of automatic" },
            { 100, 70, -2, "between automatic and the grid" },
            { 12, 80, 0, "47100" },
            { 75, 111, 0, "47100, last pixel" },
            { 76, 90, -2, "gap across" },
            { 82, 80, 1, "47101" },
            { 82, 118, 5, "47105" },
            { 30, 112, -2, "gap down" },
            { 222, 232, 19, "47119" },
            { 285, 263, 19, "47119, last pixel" },
            { 286, 240, -2, "right margin" },
            { 100, 264, -2, "below the grid" },
            { 100, 15, -2, "the title" },
            { 5, 100, -2, "left margin" },
        };
        for (const auto& c : cases)
            EXPECT_EQ (PortPicker::cellAt (c.x, c.y), c.cell) << c.where;
    }

    TEST (PortPicker, AClickOn47105MovesTheServerThereAndMarksIt)
    {
        EditorFixture fixture;
        fixture.processor.getServerHost().start();
        PortPicker picker (fixture.processor.getServerHost());
        picker.setBounds (0, 0, 300, 280);
        picker.onPortChosen = [&] (int port)
        { fixture.processor.getServerHost().setPort (port); };

        picker.mouseUp (mouseAt (picker, { 79.0f, 100.0f }));
        EXPECT_EQ (fixture.processor.getServerHost().getPort(), 0) << "a gap chooses nothing";

        picker.mouseUp (mouseAt (picker, { 90.0f, 130.0f }));
        EXPECT_EQ (fixture.processor.getServerHost().getPort(), 47105);
        EXPECT_EQ (fixture.processor.getServerHost().getUrl(), "http://127.0.0.1:47105/obs");
        EXPECT_TRUE (TestSocket (47105).isConnected());

        const auto& p = getPalette();
        const auto image = fixture.paint (picker);
        EXPECT_EQ (image.getPixelAt (82 + 32, 118), p.accent) << "the selected cell's 2-pixel accent border";
        EXPECT_NE (image.getPixelAt (12 + 100, 34), p.accent) << "automatic is no longer marked";

        picker.mouseUp (mouseAt (picker, { 50.0f, 50.0f }));
        EXPECT_EQ (fixture.processor.getServerHost().getPort(), 0) << "automatic";
        EXPECT_EQ (fixture.paint (picker).getPixelAt (12 + 100, 34), p.accent);
    }

    TEST (ObsPanel, CopyPutsTheAddressOnTheClipboard)
    {
        // The system clipboard needs a display: run on one (ctest runs it on a virtual display).
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "no display";

        EditorFixture fixture;
        OpenEditor open (fixture);
        auto& panel = Access::obsPanel (open.editor);
        Access::tick (open.editor);
        juce::SystemClipboard::copyTextToClipboard ("something else");

        panel.copyButton.onClick();
        EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "http://127.0.0.1:47100/obs");
        EXPECT_EQ (panel.copyButton.getButtonText(), "Copied");
    }

    TEST (PortPicker, AChosenPortSurvivesSavingAndLoadingTheProject)
    {
        EditorFixture fixture;
        LumoEditor editor (fixture.processor.editorParts());
        editor.showSettings (true);
        Access::settingsView (editor).portPicker.onPortChosen (47112);

        juce::MemoryBlock project;
        fixture.processor.getStateInformation (project);
        lumo::plugin::LumoProcessor reopened;
        reopened.setStateInformation (project.getData(), (int) project.getSize());
        EXPECT_EQ (reopened.getServerHost().getPort(), 47112);
    }

} // namespace

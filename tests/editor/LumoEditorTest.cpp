#include "support/EditorFixture.h"
#include "support/LumoEditorTestAccess.h"
#include "support/ProcessResources.h"
#include "support/TestSocket.h"
#include "editor/PortPicker.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
    using Access = LumoEditorTestAccess;

    /** An editor on the fixture's processor, painted as the window shows it. */
    struct OpenEditor
    {
        explicit OpenEditor (EditorFixture& fixture) : editor (fixture.processor) {}
        juce::Image paint() { return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f); }
        LumoEditor editor;
    };

    TEST (LumoEditor, ChildrenSitWhereTheLayoutPutsThemAt520)
    {
        EditorFixture fixture;
        OpenEditor open (fixture);
        const std::map<std::string, juce::Rectangle<int>> expected {
            { "settingsButton", { 470, 22, 26, 26 } }, { "brandArea", { 24, 18, 430, 62 } },
            { "programKnob", { 102, 136, 84, 108 } }, { "micKnob", { 53, 292, 84, 108 } },
            { "micMeter", { 124, 324, 6, 54 } }, { "dimKnob", { 151, 292, 84, 108 } },
            { "talkbackButton", { 60, 460, 168, 50 } }, { "masterFader", { 329, 156, 66, 268 } },
            { "outMeters", { 413, 156, 34, 268 } }, { "muteButton", { 313, 460, 150, 50 } },
            { "obsPanel", { 24, 540, 472, 166 } }
        };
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
        const auto height = [&] { return editor.getHeight(); };

        EXPECT_EQ (editor.getWidth(), 520);
        EXPECT_EQ (height(), 760);
        panel.howToLink.onClick();
        EXPECT_EQ (height(), 832) << "how-to open";
        editor.showSettings (true);
        EXPECT_EQ (height(), 832) << "settings open over the open how-to";
        editor.showSettings (false);
        panel.mouseUp (mouseAt (panel, { 200.0f, 60.0f }));
        EXPECT_EQ (height(), 832) << "a click below the toggle band does not collapse";
        panel.mouseUp (mouseAt (panel, { 200.0f, 10.0f }));
        EXPECT_EQ (height(), 644) << "collapsed";
        editor.showSettings (true);
        EXPECT_EQ (height(), 714) << "settings open over a collapsed panel";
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

    TEST (LumoEditor, TheReadoutFollowsAnAutomatedMaster)
    {
        EditorFixture fixture;
        OpenEditor open (fixture);
        const auto readout = [&] { return open.paint().getClippedImage ({ 333, 430, 80, 18 }).createCopy(); };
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

        EXPECT_TRUE (first.processorHarness.home.settingsFile().loadFileAsString().contains ("name=\"theme\" val=\"2\""));
        a.editor.chooseTheme (7);
        EXPECT_EQ (lumo::processor::themeIndex.load(), 2) << "clamped";
        a.editor.chooseTheme (-3);
        EXPECT_EQ (lumo::processor::themeIndex.load(), 0);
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

        lumo::processor::LumoProcessor other;   // another instance, reading the same settings file
        lumo::editor::LumoEditor otherEditor (other);
        EXPECT_EQ (otherEditor.getHeight(), 644);
    }

    TEST (LumoEditor, OpeningTheEditorStartsAStoppedServer)
    {
        EditorFixture fixture;
        ASSERT_TRUE (fixture.processor.getObsUrl().isEmpty());
        OpenEditor open (fixture);
        EXPECT_EQ (fixture.processor.getObsUrl(), "http://127.0.0.1:47100/obs");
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
    }

    TEST (ObsPanel, RateTexts)
    {
        struct Case
        {
            double rate;
            bool french;
            const char* text;
        };
        for (const auto& c : { Case { 44100.0, false, "44.1" }, Case { 44100.0, true, "44,1" }, Case { 44100.4, false, "44.1" },
                               Case { 48000.0, false, "48" }, Case { 88200.0, true, "88,2" }, Case { 96000.0, false, "96" },
                               Case { 22050.0, false, "22.05" } })
            EXPECT_EQ (ObsPanel::rateText (c.rate, c.french), c.text) << c.rate;
    }

    TEST (PortPicker, CellsGapsTitleAndMargins)
    {
        struct Case
        {
            int x, y, cell;
            const char* where;
        };
        const Case cases[] {
            { 12, 34, -1, "automatic, top left corner" }, { 287, 69, -1, "automatic, bottom right" },
            { 288, 50, -2, "right of automatic" }, { 100, 70, -2, "between automatic and the grid" },
            { 12, 80, 0, "47100" }, { 75, 111, 0, "47100, last pixel" }, { 76, 90, -2, "gap across" },
            { 82, 80, 1, "47101" }, { 82, 118, 5, "47105" }, { 30, 112, -2, "gap down" },
            { 222, 232, 19, "47119" }, { 285, 263, 19, "47119, last pixel" }, { 286, 240, -2, "right margin" },
            { 100, 264, -2, "below the grid" }, { 100, 15, -2, "the title" }, { 5, 100, -2, "left margin" },
        };
        for (const auto& c : cases)
            EXPECT_EQ (PortPicker::cellAt (c.x, c.y), c.cell) << c.where;
    }

    TEST (PortPicker, AClickOn47105MovesTheServerThereAndMarksIt)
    {
        EditorFixture fixture;
        fixture.processor.startLocalServer();
        PortPicker picker (fixture.processor);
        picker.setBounds (0, 0, 300, 280);
        picker.onPortChosen = [&] (int port) { fixture.processor.setObsPort (port); };

        picker.mouseUp (mouseAt (picker, { 79.0f, 100.0f }));
        EXPECT_EQ (fixture.processor.getObsPort(), 0) << "a gap chooses nothing";

        picker.mouseUp (mouseAt (picker, { 90.0f, 130.0f }));
        EXPECT_EQ (fixture.processor.getObsPort(), 47105);
        EXPECT_EQ (fixture.processor.getObsUrl(), "http://127.0.0.1:47105/obs");
        EXPECT_TRUE (TestSocket (47105).isConnected());

        const auto& p = getPalette();
        const auto image = fixture.paint (picker);
        EXPECT_EQ (image.getPixelAt (82 + 32, 118), p.accent) << "the selected cell's 2-pixel accent border";
        EXPECT_NE (image.getPixelAt (12 + 100, 34), p.accent) << "automatic is no longer marked";

        picker.mouseUp (mouseAt (picker, { 50.0f, 50.0f }));
        EXPECT_EQ (fixture.processor.getObsPort(), 0) << "automatic";
        EXPECT_EQ (fixture.paint (picker).getPixelAt (12 + 100, 34), p.accent);
    }

    TEST (ObsPanel, CopyPutsTheAddressOnTheClipboard)
    {
        // The system clipboard needs a display: run on one (ctest runs it under xvfb-run).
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
        LumoEditor editor (fixture.processor);
        editor.showSettings (true);
        Access::settingsView (editor).portPicker.onPortChosen (47112);

        juce::MemoryBlock project;
        fixture.processor.getStateInformation (project);
        lumo::processor::LumoProcessor reopened;
        reopened.setStateInformation (project.getData(), (int) project.getSize());
        EXPECT_EQ (reopened.getObsPort(), 47112);
    }

} // namespace

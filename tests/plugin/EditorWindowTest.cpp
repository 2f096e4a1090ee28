// The plug-in's window as the host shows it: opened through the VST3 interface by the test host
// in a real X11 window on a virtual display (xvfb-run), and saved as the display shows it.
#include "support/TestSocket.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    const juce::File screenshots (LUMO_SCREENSHOT_DIR);

    juce::StringArray onVirtualDisplay (const juce::String& hostCommand)
    {
        return { "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", LUMO_HOST_COMMAND_PATH, hostCommand, LUMO_VST3_BUNDLE_PATH };
    }

    juce::File shotFile (const juce::String& name)
    {
        screenshots.createDirectory();
        const auto file = screenshots.getChildFile (name + ".png");
        file.deleteFile();
        return file;
    }

    juce::Image finishAndLoad (juce::ChildProcess& host, const juce::File& file)
    {
        const auto output = host.readAllProcessOutput();
        if (host.getExitCode() != 0)
            ADD_FAILURE() << output;
        return juce::ImageFileFormat::loadFrom (file);
    }

    /** Runs `lumo-host editor` on a fresh virtual display; the saved image, or an invalid one. */
    juce::Image shootEditor (int theme, const char* language, const juce::StringArray& options = {}, const juce::String& name = {})
    {
        const auto file = shotFile (name.isNotEmpty() ? name : "editor-theme" + juce::String (theme) + "-" + language);
        auto command = onVirtualDisplay ("editor");
        command.addArray ({ "--theme", juce::String (theme), "--lang", language });
        command.addArray (options);
        command.addArray ({ "--screenshot", file.getFullPathName() });

        juce::ChildProcess host;
        return host.start (command) ? finishAndLoad (host, file) : juce::Image();
    }

    TEST (EditorWindow, OpensThroughTheVst3InterfaceInEachThemeAndLanguage)
    {
        struct Theme
        {
            juce::Colour cardFill, backgroundBase, backgroundTop;
        };
        const Theme themes[] { { juce::Colour (0xFF1E1A16), juce::Colour (0xFF15120F), juce::Colour (0xFF1B1713) },
                               { juce::Colour (0xFF1E2126), juce::Colour (0xFF14161A), juce::Colour (0xFF1A1D21) },
                               { juce::Colour (0xFFF8F6F2), juce::Colour (0xFFE8E4DE), juce::Colour (0xFFEFEBE5) } };

        for (int theme = 0; theme < 3; ++theme)
        {
            SCOPED_TRACE ("theme " + juce::String (theme));
            const auto& p = themes[theme];
            const auto english = shootEditor (theme, "en");
            const auto french = shootEditor (theme, "fr");
            ASSERT_TRUE (english.isValid() && french.isValid());

            for (const auto& image : { english, french })
            {
                EXPECT_EQ (image.getWidth(), 520);
                EXPECT_EQ (image.getHeight(), 760);
                EXPECT_EQ (image.getPixelAt (40, 420), p.cardFill) << "inside the main card, (24, 96, 472, 430)";
                EXPECT_EQ (image.getPixelAt (5, 700), p.backgroundBase) << "below 45% of the height";
                EXPECT_EQ (image.getPixelAt (5, 0), p.backgroundTop);
            }

            // "Entrées" and "Inputs" over the left column, in (46, 112, 196, 16).
            int differing = 0;
            for (int y = 112; y < 128; ++y)
                for (int x = 46; x < 242; ++x)
                    differing += english.getPixelAt (x, y) != french.getPixelAt (x, y) ? 1 : 0;
            EXPECT_GT (differing, 20) << "the heading follows the language";
        }
    }

    TEST (EditorWindow, EveryHeightOfThePanelThroughRealClicks)
    {
        struct Case
        {
            const char* name;
            juce::StringArray options;
            int height;
            juce::Point<int> panelPoint;
        };
        // The panel starts at y 540; the window is its height plus 594.
        const Case cases[] { { "collapsed", { "--collapsed" }, 644, { 485, 582 } },
                             { "how-to-open", { "--howto" }, 832, { 485, 770 } },
                             { "collapsed-by-a-click", { "--click", "300,560" }, 644, { 485, 582 } },
                             { "expanded-by-a-click", { "--collapsed", "--click", "300,565" }, 760, { 485, 690 } } };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto image = shootEditor (2, "fr", c.options, juce::String ("editor-") + c.name);
            ASSERT_TRUE (image.isValid());
            EXPECT_EQ (image.getWidth(), 520);
            EXPECT_EQ (image.getHeight(), c.height);
            EXPECT_EQ (image.getPixelAt (c.panelPoint.x, c.panelPoint.y), juce::Colour (0xFFF8F6F2)) << "the panel's card";
        }
    }

    TEST (EditorWindow, WhileTheHostPlaysTheMetersMoveAndThePanelSeesAPageConnect)
    {
        const auto file = shotFile ("editor-playing-with-a-reader");
        auto command = onVirtualDisplay ("play");
        command.addArray ({ "--seconds", "6", "--editor", "--theme", "1", "--lang", "en", "--screenshot", file.getFullPathName() });
        juce::ChildProcess host;
        ASSERT_TRUE (host.start (command));

        // A stream reader, as the OBS page is, from the moment the server listens until the end.
        std::unique_ptr<TestSocket> reader;
        for (int waited = 0; waited < 20000 && reader == nullptr; waited += 50)
        {
            if (auto socket = std::make_unique<TestSocket> (47100); socket->isConnected())
                reader = std::move (socket);
            else
                juce::Thread::sleep (50);
        }
        ASSERT_NE (reader, nullptr);
        ASSERT_TRUE (reader->send (httpGet ("/obs-stream", "127.0.0.1:47100")));
        size_t received = 0;
        while (host.isRunning())
            received += reader->receiveSome (100).size();
        EXPECT_GT (received, 48000u * 8u) << "more than a second of audio";

        const auto image = finishAndLoad (host, file);
        ASSERT_TRUE (image.isValid());
        // Graphite: the status dot of the open panel, at (18, 52, 13, 13) in the panel at (24, 540).
        EXPECT_EQ (image.getPixelAt (24 + 24, 540 + 58), juce::Colour (0xFF5FCB6A)) << "success: OBS is receiving";
        // The left output meter's bottom segment, at (6, 258, 9, 4) in the meters at (413, 156).
        EXPECT_EQ (image.getPixelAt (413 + 10, 156 + 259), juce::Colour (0xFF46C774)) << "lit by the chime";
    }

    TEST (EditorWindow, SettingsPickerAndAboutOpenedByRealClicks)
    {
        // The gear at (470, 22, 26, 26); the settings view at (24, 96); in it the third row's
        // learn button at (360, 358) (left under the pointer: hovered), the port button at
        // (306, 188, 150, 30), the fifth row's clear button (shown with a mapping) at (288, 438);
        // the wordmark at (24, 18).
        struct Case
        {
            const char* name;
            int theme;
            const char* language;
            juce::StringArray clicks;
            int height;
            juce::Point<int> at;
            juce::Colour expected;
        };
        const Case cases[] {
            { "settings", 0, "fr", { "--click", "483,35" }, 760, { 40, 100 }, juce::Colour (0xFF1E1A16) },
            { "settings-armed", 1, "en", { "--click", "483,35", "--click", "432,468" }, 760, { 325, 468 }, juce::Colour (0xFF23272C).brighter (0.06f) },
            { "settings-port-picker", 2, "fr", { "--collapsed", "--click", "483,35", "--click", "405,299" }, 714, { 180 + 140, 320 + 50 },
              juce::Colour (0xFFFFFFFF) },
            { "settings-mapped", 0, "en", { "--setting", "midi.master=65799", "--setting", "midi.mute=131389", "--click", "483,35" }, 760,
              { 317, 538 }, juce::Colour (0xFF241E19) },
            { "about", 0, "en", { "--click", "100,50" }, 760, { 260, 500 }, juce::Colour (0xFF1E1A16) },
            { "about", 2, "fr", { "--click", "100,50" }, 760, { 260, 500 }, juce::Colour (0xFFF8F6F2) },
        };
        for (const auto& c : cases)
        {
            const auto name = juce::String ("editor-") + c.name + "-theme" + juce::String (c.theme) + "-" + c.language;
            SCOPED_TRACE (name);
            const auto image = shootEditor (c.theme, c.language, c.clicks, name);
            ASSERT_TRUE (image.isValid());
            EXPECT_EQ (image.getHeight(), c.height);
            EXPECT_EQ (image.getPixelAt (c.at.x, c.at.y), c.expected);
        }
    }

} // namespace

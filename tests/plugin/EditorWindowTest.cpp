// The plug-in's window as the host shows it: opened through the VST3 interface by the test host
// in a real X11 window on a virtual display (xvfb-run), and saved as the display shows it.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    const juce::File screenshots (LUMO_SCREENSHOT_DIR);

    /** Runs `lumo-host editor` on a fresh virtual display; the saved image, or an invalid one. */
    juce::Image shootEditor (int theme, const char* language)
    {
        const auto file = screenshots.getChildFile (juce::String ("editor-theme") + juce::String (theme) + "-" + language + ".png");
        file.deleteFile();
        screenshots.createDirectory();

        juce::ChildProcess host;
        const juce::StringArray command { "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", LUMO_HOST_COMMAND_PATH, "editor",
                                          LUMO_VST3_BUNDLE_PATH, "--theme", juce::String (theme), "--lang", language,
                                          "--screenshot", file.getFullPathName() };
        if (! host.start (command))
            return {};

        const auto output = host.readAllProcessOutput();
        if (host.getExitCode() != 0)
            ADD_FAILURE() << output;

        return juce::ImageFileFormat::loadFrom (file);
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

} // namespace

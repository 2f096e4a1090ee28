// The plug-in's window as the host shows it: opened through the VST3 interface by the test host
// in a real X11 window on a virtual display (tests/support/on-virtual-display.sh), and saved as the
// display shows it.
#include "support/BuiltPlugin.h"
#include "support/ProcessResources.h"
#include "support/TestSocket.h"
#include "support/WindowPictureChecks.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    const juce::File screenshots = screenshotFolder();

    juce::StringArray onVirtualDisplay (const juce::String& hostCommand, const char* screen = "1280x1024")
    {
        return { virtualDisplayScript().getFullPathName(), screen, builtHostCommand().getFullPathName(), hostCommand, builtBundle().getFullPathName() };
    }

    juce::File shotFile (const juce::String& name)
    {
        screenshots.createDirectory();
        const auto file = screenshots.getChildFile (name + ".png");
        file.deleteFile();
        return file;
    }

    juce::Image finishAndLoad (juce::ChildProcess& host, const juce::File& file, juce::String* output = nullptr)
    {
        const auto printed = host.readAllProcessOutput();
        if (host.getExitCode() != 0)
            ADD_FAILURE() << printed;
        if (output != nullptr)
            *output = printed;
        return juce::ImageFileFormat::loadFrom (file);
    }

    /** Runs `lumo-host editor` on a fresh virtual display; the saved image, or an invalid one.
        What the host printed goes to output when asked for. */
    juce::Image shootEditor (int theme, const char* language, const juce::StringArray& options = {}, const juce::String& name = {},
        juce::String* output = nullptr, const char* screen = "1280x1024")
    {
        const auto file = shotFile (name.isNotEmpty() ? name : "editor-theme" + juce::String (theme) + "-" + language);
        auto command = onVirtualDisplay ("editor", screen);
        command.addArray ({ "--theme", juce::String (theme), "--lang", language });
        command.addArray (options);
        command.addArray ({ "--screenshot", file.getFullPathName() });

        juce::ChildProcess host;
        return host.start (command) ? finishAndLoad (host, file, output) : juce::Image();
    }

    /** What the shared picture checks found wrong, one fault a line; empty when the shot is right. */
    juce::String faults (const juce::StringArray& problems) { return problems.joinIntoString ("\n"); }

    /** The window's size as the host last reported it ("Editor open: 546 x 798"). */
    juce::Point<int> reportedSize (const juce::String& output)
    {
        const auto line = output.fromLastOccurrenceOf ("Editor open: ", false, false).upToFirstOccurrenceOf ("\n", false, false);
        return { line.upToFirstOccurrenceOf (" x ", false, false).getIntValue(), line.fromFirstOccurrenceOf (" x ", false, false).getIntValue() };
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
                EXPECT_EQ (faults (windowpictures::checkMainView (image, theme, 1.0f)), "");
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
        const Case cases[] {
            { "collapsed", { "--collapsed" }, 644, { 485, 582 } },
            { "how-to-open", { "--howto" }, 832, { 485, 770 } },
            { "collapsed-by-a-click", { "--click", "300,560" }, 644, { 485, 582 } },
            { "expanded-by-a-click", { "--collapsed", "--click", "300,565" }, 760, { 485, 690 } },
        };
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

    /** How a page reports while the test host plays: a report every 400 ms, in a given state. */
    enum class PageBehaviour
    {
        plays,
        playsWithACut,
        suspended,
        stopsReporting,
        playsOffAir, // a source in a scene that is not on air
        playsInABrowser, // a tab, not OBS
        closesMidShow, // plays on air, then its page closes at 2 s
        comesBack // closes at 2 s, and a page plays again from 4.5 s
    };

    /** `lumo-host play --editor` for six seconds with a page reading the stream and reporting as
        asked; the window's shot at the end. */
    /** A stream reader, as the OBS page is, once the server listens and gives it the stream (a
        page asks again while the server has yet to see the last one go); its stream's token. */
    std::unique_ptr<TestSocket> openStream (const char* claim, std::string& token)
    {
        for (int waited = 0; waited < 20000; waited += 50)
        {
            auto reader = std::make_unique<TestSocket> (47100);
            if (reader->isConnected() && reader->send (httpGet (std::string ("/obs-stream?page=") + claim, "127.0.0.1:47100")))
            {
                token = streamTokenIn (reader->receiveExactly (streamResponseHeader().size() + 16, 5000));
                if (! token.empty())
                    return reader;
            }
            juce::Thread::sleep (50);
        }
        return {};
    }

    juce::Image playWithAPage (int theme, const char* language, PageBehaviour behaviour, const juce::String& name,
        const juce::StringArray& extra = {}, juce::String* output = nullptr)
    {
        const auto file = shotFile (name);
        auto command = onVirtualDisplay ("play");
        // A page that comes back does so with seconds to spare on a loaded machine.
        const auto seconds = behaviour == PageBehaviour::comesBack ? "9" : "6";
        command.addArray ({ "--seconds", seconds, "--editor", "--theme", juce::String (theme), "--lang", language });
        command.addArray (extra);
        command.addArray ({ "--screenshot", file.getFullPathName() });
        juce::ChildProcess host;
        if (! host.start (command))
            return {};

        // From the moment the server listens until the end (or the page closes).
        std::string token;
        auto reader = openStream (behaviour == PageBehaviour::playsInABrowser ? "tab" : "obs", token);
        if (reader == nullptr)
            return {};

        auto closes = behaviour == PageBehaviour::closesMidShow || behaviour == PageBehaviour::comesBack;
        size_t received = 0;
        auto lastReport = juce::Time::getMillisecondCounter();
        const auto started = lastReport;
        for (int played = 0; host.isRunning(); )
        {
            const auto now = juce::Time::getMillisecondCounter();
            if (closes && now - started > 2000)
            {
                reader.reset();
                closes = false;
            }
            if (behaviour == PageBehaviour::comesBack && reader == nullptr && now - started > 4500)
            {
                reader = openStream ("obs", token);
                played = 0;
            }
            if (reader == nullptr)
            {
                juce::Thread::sleep (50);
                continue;
            }

            received += reader->receiveSome (100).size();
            if (now - lastReport < 400 || (behaviour == PageBehaviour::stopsReporting && now - started > 1000))
                continue;

            lastReport = now;
            played += 19200;
            const auto cuts = behaviour == PageBehaviour::playsWithACut && now - started > 2000 ? 1 : 0;
            TestSocket report (47100);
            report.send (httpGet ("/obs-report?stream=" + token + "&played=" + std::to_string (played) + "&underruns=" + std::to_string (cuts)
                    + "&skips=0&reserve=61&ppm=12&delay=68&context=" + (behaviour == PageBehaviour::suspended ? "suspended" : "running")
                    + "&rate=48000&path=ring&onair=" + (behaviour == PageBehaviour::playsOffAir ? "0" : behaviour == PageBehaviour::playsInABrowser ? "unknown" : "1"),
                "127.0.0.1:47100"));
            report.receiveResponse (1000);
        }
        EXPECT_GT (received, 48000u * 8u) << "more than a second of audio";
        return finishAndLoad (host, file, output);
    }

    /** What the window said of OBS in each place as the shot was taken (the host's "Drawing:"). */
    juce::var obsWordsIn (const juce::String& output)
    {
        const auto windows = juce::JSON::parse (output.fromFirstOccurrenceOf ("Drawing: ", false, false).upToFirstOccurrenceOf ("\nServers:", false, false)
                                                    .upToFirstOccurrenceOf ("\nStopped.", false, false));
        return windows.isArray() && windows.size() > 0 ? windows[0]["obs"] : juce::var();
    }

    TEST (EditorWindow, WhileTheHostPlaysTheMetersMoveAndThePanelSaysOBSPlays)
    {
        const auto image = playWithAPage (1, "en", PageBehaviour::plays, "editor-playing-with-a-reader");
        ASSERT_TRUE (image.isValid());
        // Graphite: the status dot of the open panel, at (18, 52, 13, 13) in the panel at (24, 540).
        EXPECT_EQ (image.getPixelAt (24 + 24, 540 + 58), juce::Colour (0xFF5FCB6A)) << "success: OBS plays";
        // The left output meter's bottom segment, at (6, 258, 9, 4) in the meters at (413, 156).
        EXPECT_EQ (image.getPixelAt (413 + 10, 156 + 259), juce::Colour (0xFF46C774)) << "lit by the chime";
    }

    // What the page reports, in each theme and language: the status dot in the state's colour
    // (the shots, in build/tests/screenshots, show the words).
    TEST (EditorWindow, ThePanelTellsWhatThePageReports)
    {
        struct Case
        {
            const char* name;
            PageBehaviour behaviour;
            int theme;
            const char* language;
            juce::uint32 dot;
        };
        // clang-format off
        const Case cases[] {
            { "plays-with-a-cut", PageBehaviour::playsWithACut, 0, "fr", 0xFFF0A93A },
            { "plays-with-a-cut", PageBehaviour::playsWithACut, 2, "en", 0xFFB07616 },
            { "plays-nothing", PageBehaviour::suspended, 1, "fr", 0xFFFF6B5E },
            { "plays-nothing", PageBehaviour::suspended, 0, "en", 0xFFFF6B57 },
            { "frozen", PageBehaviour::stopsReporting, 2, "fr", 0xFFC9372C },
            { "frozen", PageBehaviour::stopsReporting, 1, "en", 0xFFFF6B5E },
            { "plays-off-air", PageBehaviour::playsOffAir, 1, "fr", 0xFFF2C94C },
            { "plays-off-air", PageBehaviour::playsOffAir, 2, "en", 0xFFB07616 },
            { "plays-in-a-browser", PageBehaviour::playsInABrowser, 0, "fr", 0xFFF0A93A },
            { "plays-in-a-browser", PageBehaviour::playsInABrowser, 2, "en", 0xFFB07616 },
        };
        // clang-format on
        for (const auto& c : cases)
        {
            const auto name = juce::String ("editor-page-") + c.name + "-theme" + juce::String (c.theme) + "-" + c.language;
            SCOPED_TRACE (name);
            const auto image = playWithAPage (c.theme, c.language, c.behaviour, name);
            ASSERT_TRUE (image.isValid());
            EXPECT_EQ (image.getPixelAt (24 + 24, 540 + 58), juce::Colour (c.dot));
        }
    }

    // When OBS stops, the window says so until a page plays again, in every place, the strip of
    // the settings page as the panel: never the first run's "Waiting for OBS". The clicks come at
    // the end, just before the shot: the gear (483, 35) opens the settings, MUTE (388, 485).
    TEST (EditorWindow, WhenOBSStopsTheAlarmStaysAndEveryPlaceSaysTheSame)
    {
        struct Case
        {
            const char* name;
            PageBehaviour behaviour;
            int theme;
            const char* language;
            juce::StringArray clicks;
            const char* colour;
            const char* panelStarts;
            const char* stripStarts; // nullptr: the strip is not shown, the panel's dot is
            juce::uint32 dot = 0;
        };
        const juce::StringArray settings { "--click", "483,35" }, mute { "--click", "388,485" };
        // clang-format off
        const Case cases[] {
            { "stopped", PageBehaviour::closesMidShow, 1, "en", {}, "danger", "OBS stopped playing at ", nullptr, 0xFFFF6B5E },
            { "stopped", PageBehaviour::closesMidShow, 2, "fr", settings, "danger", "OBS a cessé de jouer à ", "OBS arrêté à " },
            { "plays-again", PageBehaviour::comesBack, 0, "en", {}, "success", "OBS plays again since ", nullptr, 0xFF5FCB6A },
            { "plays-again", PageBehaviour::comesBack, 1, "fr", settings, "success", "OBS rejoue depuis ", "OBS rejoue depuis " },
            { "muted", PageBehaviour::plays, 2, "en", mute, "warning", "On air: muted", nullptr, 0xFFB07616 },
            { "cut-in-the-strip", PageBehaviour::playsWithACut, 0, "en", settings, "warning", "OBS plays · delay", "OBS plays · 68" },
        };
        // clang-format on
        for (const auto& c : cases)
        {
            const auto name = juce::String ("editor-air-") + c.name + "-theme" + juce::String (c.theme) + "-" + c.language;
            SCOPED_TRACE (name);
            juce::String output;
            const auto image = playWithAPage (c.theme, c.language, c.behaviour, name, c.clicks, &output);
            ASSERT_TRUE (image.isValid());
            const auto said = obsWordsIn (output);
            ASSERT_TRUE (said.isObject()) << output;
            EXPECT_TRUE (said["panel"].toString().startsWith (juce::String::fromUTF8 (c.panelStarts))) << said["panel"].toString();
            EXPECT_EQ (said["panelColour"].toString(), c.colour);
            if (c.stripStarts != nullptr)
            {
                EXPECT_TRUE (said["strip"].toString().startsWith (juce::String::fromUTF8 (c.stripStarts))) << said["strip"].toString();
                EXPECT_EQ (said["stripColour"].toString(), c.colour) << "the strip agrees with the panel";
            }
            else
            {
                EXPECT_EQ (image.getPixelAt (24 + 24, 540 + 58), juce::Colour (c.dot)) << "the panel's dot";
            }
        }
    }

    TEST (EditorWindow, SettingsPickerAndAboutOpenedByRealClicks)
    {
        // The gear at (470, 22, 26, 26); the settings view at (24, 96); in it the port button at
        // (306, 188, 150, 30) and the MIDI card's "Open" at (360, 296, 96, 24), which shows the
        // MIDI section: there the third row's learn button at (360, 122) (left under the pointer:
        // hovered), the fifth row's clear button (shown with a mapping) at (288, 202); the
        // wordmark at (24, 18).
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
            { "settings-armed", 1, "en", { "--click", "483,35", "--click", "432,404", "--click", "432,232" }, 760, { 325, 232 }, juce::Colour (0xFF23272C).brighter (0.06f) },
            { "settings-port-picker", 2, "fr", { "--collapsed", "--click", "483,35", "--click", "405,299" }, 754, { 180 + 140, 320 + 50 },
                juce::Colour (0xFFFFFFFF) },
            { "settings-mapped", 0, "en", { "--setting", "midi.master=65799", "--setting", "midi.mute=131389", "--click", "483,35", "--click", "432,404" }, 760,
                { 317, 302 }, juce::Colour (0xFF241E19) },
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

    TEST (EditorWindow, AtEveryInterfaceSizeTheHostIsToldTheZoomedSize)
    {
        // A laptop's 1920 x 1080 screen at 150 %: the host scales the view by 1.5, and the taskbar
        // and the DAW's own title bar take about 80 pixels of its height.
        constexpr int laptopHeight = 1080 - 80;
        struct Case
        {
            int size;
            float hostScale;
            bool howTo;
        };
        const Case cases[] {
            { 100, 1.5f, false },
            { 85, 1.5f, false },
            { 70, 1.5f, false },
            { 70, 1.5f, true },
            { 70, 1.0f, false },
            { 85, 1.0f, true },
        };
        for (const auto& c : cases)
        {
            const auto name = "editor-size" + juce::String (c.size) + "-host" + juce::String (c.hostScale) + (c.howTo ? "-howto" : "");
            SCOPED_TRACE (name);
            juce::StringArray options { "--setting", "interfaceSize=" + juce::String (c.size), "--host-scale", juce::String (c.hostScale) };
            if (c.howTo)
                options.add ("--howto");
            juce::String output;
            const auto image = shootEditor (1, "en", options, name, &output, "1920x1280");
            ASSERT_TRUE (image.isValid());

            // The framework rounds the zoomed bounds outwards: within two pixels of the product.
            const auto zoom = c.hostScale * (float) c.size / 100.0f;
            const auto size = reportedSize (output);
            EXPECT_NEAR (size.x, 520.0f * zoom, 2.0f) << output;
            EXPECT_NEAR (size.y, (c.howTo ? 832.0f : 760.0f) * zoom, 2.0f) << output;
            EXPECT_EQ (juce::Point<int> (image.getWidth(), image.getHeight()), size) << "the host's window follows";
            if (c.size == 70)
            {
                EXPECT_LE (size.y, laptopHeight);
            }

            // Scaled as a whole: the main card and the panel's card where the zoom puts them.
            EXPECT_EQ (image.getPixelAt (juce::roundToInt (40 * zoom), juce::roundToInt (420 * zoom)), juce::Colour (0xFF1E2126));
            EXPECT_EQ (image.getPixelAt (juce::roundToInt (300 * zoom), juce::roundToInt (560 * zoom)), juce::Colour (0xFF1E2126));
            if (! c.howTo)
            {
                EXPECT_EQ (faults (windowpictures::checkMainView (image, 1, zoom)), "");
            }
        }
    }

    TEST (EditorWindow, TheSettingsPageInEachThemeAndLanguageAndZoomed)
    {
        // Opened by the gear, (470, 22, 26, 26) zoomed with the window.
        struct Case
        {
            int theme;
            const char* language;
            float hostScale;
            int size;
        };
        const Case cases[] {
            { 0, "fr", 1.0f, 100 },
            { 0, "en", 1.0f, 100 },
            { 1, "fr", 1.0f, 100 },
            { 1, "en", 1.0f, 100 },
            { 2, "fr", 1.0f, 100 },
            { 2, "en", 1.0f, 100 },
            { 1, "fr", 1.5f, 100 },
            { 1, "en", 1.5f, 100 },
            { 2, "fr", 1.0f, 70 },
            { 1, "en", 1.0f, 70 },
        };
        for (const auto& c : cases)
        {
            const auto zoom = c.hostScale * (float) c.size / 100.0f;
            const auto name = "editor-settings-page-theme" + juce::String (c.theme) + "-" + c.language + "-zoom" + juce::String (zoom);
            SCOPED_TRACE (name);
            const auto at = [zoom] (float x, float y)
            {
                const auto point = (juce::Point<float> (x, y) * zoom).roundToInt();
                return juce::String (point.x) + "," + juce::String (point.y);
            };
            // The general section, then the MIDI section its card's "Open" (456, 404) shows.
            const auto general = shotFile (name);
            const auto image = shootEditor (c.theme, c.language,
                { "--host-scale", juce::String (c.hostScale), "--setting", "interfaceSize=" + juce::String (c.size), "--click", at (483.0f, 35.0f),
                    "--screenshot", general.getFullPathName(), "--click", at (456.0f, 404.0f) },
                name + "-midi", nullptr, "1920x1280");
            EXPECT_EQ (faults (windowpictures::checkSettingsPage (juce::ImageFileFormat::loadFrom (general), c.theme, zoom, false)), "");
            EXPECT_EQ (faults (windowpictures::checkMidiSection (image, c.theme, zoom)), "");
        }
    }

    // The loudness page a click on the readout (302, 200) opens: every text in its box, in each
    // theme and language, zoomed by the interface size and the host's scale.
    TEST (EditorWindow, TheLoudnessPageInEachThemeAndLanguageAndZoomed)
    {
        struct Case
        {
            int theme;
            const char* language;
            float hostScale;
            int size;
        };
        const Case cases[] {
            { 0, "fr", 1.0f, 100 },
            { 0, "en", 1.0f, 100 },
            { 1, "fr", 1.0f, 100 },
            { 2, "en", 1.0f, 100 },
            { 2, "fr", 1.5f, 100 },
            { 1, "en", 1.0f, 70 },
            { 2, "fr", 1.0f, 70 },
        };
        for (const auto& c : cases)
        {
            const auto zoom = c.hostScale * (float) c.size / 100.0f;
            const auto name = "editor-loudness-page-theme" + juce::String (c.theme) + "-" + c.language + "-zoom" + juce::String (zoom);
            SCOPED_TRACE (name);
            const auto readout = (juce::Point<float> (302.0f, 200.0f) * zoom).roundToInt();
            const auto image = shootEditor (c.theme, c.language,
                { "--host-scale", juce::String (c.hostScale), "--setting", "interfaceSize=" + juce::String (c.size), "--click", juce::String (readout.x) + "," + juce::String (readout.y) },
                name, nullptr, "1920x1280");
            EXPECT_EQ (faults (windowpictures::checkLoudnessPage (image, c.theme, zoom)), "");
        }
    }

    TEST (EditorWindow, ASizeChosenInTheSettingsResizesTheHostsWindow)
    {
        // The gear, then "70 %" at the right of the appearance card's title row, (428, 11, 52, 24)
        // in the settings view at (24, 96).
        struct Case
        {
            float hostScale;
            juce::Point<int> expected;
        };
        const Case cases[] {
            { 1.0f, { 364, 532 } },
            { 1.5f, { 546, 798 } },
        };
        for (const auto& c : cases)
        {
            const auto name = "editor-size-chosen-host" + juce::String (c.hostScale);
            SCOPED_TRACE (name);
            const auto at = [&c] (int x, int y)
            { return juce::String (juce::roundToInt ((float) x * c.hostScale)) + "," + juce::String (juce::roundToInt ((float) y * c.hostScale)); };
            juce::String output;
            const auto image = shootEditor (2, "fr", { "--host-scale", juce::String (c.hostScale), "--click", at (483, 35), "--click", at (454, 119) },
                name, &output, "1920x1280");
            ASSERT_TRUE (image.isValid());
            EXPECT_NEAR (reportedSize (output).x, c.expected.x, 2) << output;
            EXPECT_NEAR (reportedSize (output).y, c.expected.y, 2) << output;
            EXPECT_EQ (juce::Point<int> (image.getWidth(), image.getHeight()), reportedSize (output));
        }
    }

    TEST (EditorWindow, ZoomedWindowsInBothLanguagesAndThemes)
    {
        // For the eye: every text whole and in its place at 85 % and 70 %.
        struct Case
        {
            const char* size;
            int theme;
            const char* language;
            juce::StringArray extra;
        };
        const Case cases[] {
            { "70", 2, "fr", {} },
            { "70", 0, "en", {} },
            { "85", 1, "fr", { "--howto" } },
            { "85", 2, "en", {} },
            { "70", 0, "fr", { "--click", "338,25" } },
            { "85", 2, "en", { "--click", "410,30" } },
        };
        for (const auto& c : cases)
        {
            const auto name = juce::String ("editor-zoom") + c.size + "-theme" + juce::String (c.theme) + "-" + c.language
                + (c.extra.isEmpty() ? "" : c.extra.contains ("--howto") ? "-howto"
                                                                         : "-settings");
            SCOPED_TRACE (name);
            auto options = c.extra;
            options.addArray ({ "--setting", juce::String ("interfaceSize=") + c.size });
            const auto image = shootEditor (c.theme, c.language, options, name);
            ASSERT_TRUE (image.isValid());
            EXPECT_EQ (image.getWidth(), juce::String (c.size) == "70" ? 364 : 442);
        }
    }

    TEST (EditorWindow, ABusyPortShowsItsWholeMessageAndNoCopy)
    {
        // The gear, the port button, 47105 in the picker, the gear again: back on the main view.
        struct Case
        {
            const char* name;
            int theme;
            const char* language;
            std::vector<int> heldPorts;
            juce::StringArray clicks;
        };
        const Case cases[] {
            { "every-automatic-port-taken", 0, "en", { 47100, 47101, 47102, 47103, 47104, 47105, 47106, 47107, 47108, 47109 }, {} },
            { "chosen-port-taken", 2, "fr", { 47105 }, { "--click", "483,35", "--click", "405,299", "--click", "294,454", "--click", "483,35" } },
            { "chosen-port-taken", 1, "en", { 47105 }, { "--click", "483,35", "--click", "405,299", "--click", "294,454", "--click", "483,35" } },
        };
        const juce::Colour cardFills[] { juce::Colour (0xFF1E1A16), juce::Colour (0xFF1E2126), juce::Colour (0xFFF8F6F2) };
        const juce::Colour goFills[] { juce::Colour (0xFF2E6A4B), juce::Colour (0xFF2F6F52), juce::Colour (0xFF2E6A4B) };

        for (const auto& c : cases)
        {
            const auto name = juce::String ("editor-") + c.name + "-theme" + juce::String (c.theme) + "-" + c.language;
            SCOPED_TRACE (name);
            std::vector<std::unique_ptr<HeldPort>> held;
            for (const auto port : c.heldPorts)
                held.push_back (std::make_unique<HeldPort> (port));

            const auto image = shootEditor (c.theme, c.language, c.clicks, name);
            ASSERT_TRUE (image.isValid());
            const auto card = cardFills[c.theme];

            // The detail line's second row, y 618 to 634 in the window, carries the remedy.
            int lettering = 0;
            for (int y = 620; y < 632; ++y)
                for (int x = 68; x < 400; ++x)
                    lettering += image.getPixelAt (x, y) != card ? 1 : 0;
            EXPECT_GT (lettering, 60);

            // The copy button, (330, 636, 150, 36): drawn disabled, at 40 % over the card.
            const auto disabled = card.overlaidWith (goFills[c.theme].withAlpha (0.4f));
            const auto pixel = image.getPixelAt (340, 666);
            EXPECT_LE (std::abs (pixel.getRed() - disabled.getRed()) + std::abs (pixel.getGreen() - disabled.getGreen())
                    + std::abs (pixel.getBlue() - disabled.getBlue()),
                6)
                << pixel.toDisplayString (true);
        }
    }

    TEST (EditorWindow, EscapeClosesTheAboutCardAndTheSettings)
    {
        struct Case
        {
            const char* name;
            juce::StringArray script;
            bool settingsStillOpen;
        };
        const Case cases[] {
            { "about-then-escape", { "--click", "100,50", "--key", "Escape" }, false },
            { "settings-then-escape", { "--click", "483,35", "--key", "Escape" }, false },
            { "about-over-settings-then-escape", { "--click", "483,35", "--click", "100,50", "--key", "Escape" }, true },
            { "picker-then-escape", { "--click", "483,35", "--click", "405,299", "--key", "Escape" }, true },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto image = shootEditor (0, "en", c.script, juce::String ("editor-") + c.name);
            ASSERT_TRUE (image.isValid());
            EXPECT_EQ (image.getPixelAt (5, 700), juce::Colour (0xFF15120F)) << "Night's background, not shaded by the about card";
            // The gear's disc, (483 + 11, 35), shows only while the settings are open.
            EXPECT_EQ (image.getPixelAt (494, 35) != image.getPixelAt (5, 35), c.settingsStillOpen);
        }
    }

    // The port picker left open when the settings close (by the gear or Escape) must not be there
    // when they open again: a click on the Talkback row's Learn, where the picker's 47111 stood,
    // would move the server and cut OBS's audio.
    TEST (EditorWindow, APortPickerNeverOutlivesItsPage)
    {
        struct Case
        {
            const char* name;
            juce::StringArray closeSettings;
        };
        const Case cases[] {
            { "gear", { "--click", "483,35" } },
            { "escape-twice", { "--key", "Escape", "--key", "Escape" } },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            juce::StringArray script { "--click", "483,35", "--click", "405,299" };
            script.addArray (c.closeSettings);
            script.addArray ({ "--click", "483,35", "--click", "432,507" });
            juce::String output;
            ASSERT_TRUE (shootEditor (1, "en", script, juce::String ("editor-picker-closed-") + c.name, &output).isValid());
            EXPECT_TRUE (output.contains ("\"port\": 47100,")) << output;
            EXPECT_FALSE (output.contains ("47111")) << output;
        }
    }

    TEST (EditorWindow, TalkbackHeldWhenTheWindowClosesIsReleased)
    {
        // The talkback button at (60, 460, 168, 50), pressed and never released; the host then
        // closes the window, as a DAW does when its user closes it mid-press.
        const auto file = shotFile ("editor-talkback-held");
        auto command = onVirtualDisplay ("editor");
        command.addArray ({ "--theme", "1", "--lang", "en", "--hold", "144,485", "--screenshot", file.getFullPathName() });
        juce::ChildProcess host;
        ASSERT_TRUE (host.start (command));
        juce::String output;
        ASSERT_TRUE (finishAndLoad (host, file, &output).isValid());
        EXPECT_TRUE (output.contains ("Talkback after the window closed: 0\n")) << output;
    }

} // namespace

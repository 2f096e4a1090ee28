// Each key of the user's settings read and written by its own typed reader and writer: the
// values on disk are the ones every version of LUMO reads.
#include "settings/UserSettings.h"
#include "support/TemporarySettingsHome.h"

#include <gtest/gtest.h>

#include <functional>

using lumo::settings::UserSettings;

namespace
{
    TEST (UserSettings, TheFileLivesInQuillonUnderTheUserSettingsFolder)
    {
        TemporarySettingsHome home;
        EXPECT_EQ (UserSettings::fileOnDisk(), home.settingsFile());

        UserSettings settings;
        settings.setTheme (0);
        EXPECT_TRUE (home.savedSettings().isNotEmpty()) << "the first save creates the Quillon folder";
    }

    TEST (UserSettings, OnlyOneMeansTheObsPanelIsCollapsed)
    {
        struct Case
        {
            const char* stored;
            bool collapsed;
        };
        const Case cases[] {
            { "1", true },
            { "0", false },
            { "yes", false },
            { "true", false },
            { nullptr, false },
        };

        for (const auto& c : cases)
        {
            TemporarySettingsHome home;
            if (c.stored != nullptr)
                home.writeSettings (juce::String ("<PROPERTIES><VALUE name=\"obsCollapsed\" val=\"") + c.stored + "\"/></PROPERTIES>");

            UserSettings settings;
            EXPECT_EQ (settings.isObsCollapsed(), c.collapsed) << (c.stored != nullptr ? c.stored : "(missing)");
        }
    }

    struct Written
    {
        const char* what;
        std::function<void (UserSettings&)> write;
        const char* key;
        const char* value;
        std::function<bool (const UserSettings&)> readsBack;
    };

    TEST (UserSettings, EachWriterSavesTheValueAsTheFileHasAlwaysHeldIt)
    {
        // clang-format off
        const Written cases[] {
            { "theme", [] (UserSettings& s) { s.setTheme (2); }, "theme", "2", [] (const UserSettings& s) { return s.getTheme() == 2; } },
            { "collapsed", [] (UserSettings& s) { s.setObsCollapsed (true); }, "obsCollapsed", "1", [] (const UserSettings& s) { return s.isObsCollapsed(); } },
            { "expanded", [] (UserSettings& s) { s.setObsCollapsed (false); }, "obsCollapsed", "0", [] (const UserSettings& s) { return ! s.isObsCollapsed(); } },
            { "feedback off", [] (UserSettings& s) { s.setMidiFeedbackOn (false); }, "midiFeedback", "0", [] (const UserSettings& s) { return ! s.isMidiFeedbackOn(); } },
            { "feedback on", [] (UserSettings& s) { s.setMidiFeedbackOn (true); }, "midiFeedback", "1", [] (const UserSettings& s) { return s.isMidiFeedbackOn(); } },
            { "a mapping", [] (UserSettings& s) { s.setMidiMapping ("master", 65799); }, "midi.master", "65799", [] (const UserSettings& s) { return s.getMidiMapping ("master") == 65799; } },
            { "no mapping", [] (UserSettings& s) { s.setMidiMapping ("program", -1); }, "midi.program", "-1", [] (const UserSettings& s) { return s.getMidiMapping ("program") == -1; } },
            { "interface size", [] (UserSettings& s) { s.setInterfaceSize (70); }, "interfaceSize", "70", [] (const UserSettings& s) { return s.getInterfaceSize() == 70; } },
            { "software drawing", [] (UserSettings& s) { s.setSoftwareDrawingForced (true); }, "drawing", "software", [] (const UserSettings& s) { return s.isSoftwareDrawingForced(); } },
            { "automatic drawing", [] (UserSettings& s) { s.setSoftwareDrawingForced (false); }, "drawing", "automatic", [] (const UserSettings& s) { return ! s.isSoftwareDrawingForced(); } },
        };
        // clang-format on

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            TemporarySettingsHome home;
            {
                UserSettings settings;
                c.write (settings);
            }
            const auto onDisk = juce::parseXMLIfTagMatches (home.settingsFile(), "PROPERTIES");
            ASSERT_NE (onDisk, nullptr);
            ASSERT_EQ (onDisk->getNumChildElements(), 1);
            EXPECT_EQ (onDisk->getChildElement (0)->getStringAttribute ("name"), c.key);
            EXPECT_EQ (onDisk->getChildElement (0)->getStringAttribute ("val"), c.value);

            const UserSettings next;
            EXPECT_TRUE (c.readsBack (next)) << "a new instance reads it back";
        }
    }

    TEST (UserSettings, WithoutAFileEveryReaderGivesItsDefault)
    {
        TemporarySettingsHome home;
        const UserSettings settings;
        EXPECT_EQ (settings.getTheme(), 1) << "Graphite";
        EXPECT_FALSE (settings.isObsCollapsed());
        EXPECT_TRUE (settings.isMidiFeedbackOn());
        EXPECT_EQ (settings.getMidiMapping ("mute"), -1);
        EXPECT_EQ (settings.getInterfaceSize(), 100);
        EXPECT_FALSE (settings.isSoftwareDrawingForced()) << "the best way that works";
        EXPECT_FALSE (home.settingsFile().exists()) << "reading writes nothing";
    }
}

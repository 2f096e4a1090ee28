// The user's settings file shared by every instance, in one process and across processes:
// a save changes on disk only what the saving instance changed, atomically.
#include "processor/GlobalSettings.h"
#include "processor/LumoProcessor.h"
#include "support/TemporarySettingsHome.h"

#include <gtest/gtest.h>

namespace
{
    /** The file as another program would read it: name → value, or nothing when it does not parse. */
    std::optional<std::map<juce::String, juce::String>> readSettingsFile (const juce::File& file)
    {
        auto document = juce::parseXMLIfTagMatches (file, "PROPERTIES");
        if (document == nullptr)
            return std::nullopt;

        std::map<juce::String, juce::String> values;
        for (auto* value : document->getChildWithTagNameIterator ("VALUE"))
            values[value->getStringAttribute ("name")] = value->getStringAttribute ("val");
        return values;
    }

    TEST (SharedSettings, AnInstanceNeverErasesWhatAnotherWrote)
    {
        TemporarySettingsHome home;
        {
            LumoProcessor learner, other;
            learner.writeSetting ("midi.mute", "12345");
            other.writeSetting ("theme", "2");
            other.writeSetting ("obsCollapsed", "1");

            EXPECT_EQ (other.getSettings().getValue ("midi.mute"), "") << "running instances keep their own copy";
        }

        const auto values = readSettingsFile (home.settingsFile());
        ASSERT_TRUE (values.has_value());
        EXPECT_EQ (values->at ("midi.mute"), "12345");
        EXPECT_EQ (values->at ("theme"), "2");
        EXPECT_EQ (values->at ("obsCollapsed"), "1");

        LumoProcessor next;
        EXPECT_EQ (next.getSettings().getValue ("midi.mute"), "12345") << "a new instance reads everything";
    }

    TEST (SharedSettings, ClosingAnInstanceWritesNothingItDidNotChange)
    {
        TemporarySettingsHome home;
        home.writeSettings ("<PROPERTIES><VALUE name=\"theme\" val=\"0\"/><VALUE name=\"custom\" val=\"kept\"/></PROPERTIES>");

        auto stale = std::make_unique<LumoProcessor>();
        {
            LumoProcessor changer;
            changer.writeSetting ("theme", "2");
        }
        stale.reset();

        const auto values = readSettingsFile (home.settingsFile());
        ASSERT_TRUE (values.has_value());
        EXPECT_EQ (values->at ("theme"), "2");
        EXPECT_EQ (values->at ("custom"), "kept") << "keys LUMO does not know are left alone";
    }

    TEST (SharedSettings, TheFirstSaveCreatesTheFolderAndLeavesNoTemporaryFile)
    {
        TemporarySettingsHome home;
        const auto folder = home.settingsFile().getParentDirectory();
        ASSERT_FALSE (folder.exists());

        LumoProcessor processor;
        processor.writeSetting ("theme", "0");

        EXPECT_EQ (folder.getFileName(), "Quillon");
        EXPECT_TRUE (home.settingsFile().existsAsFile());
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 1);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
    }

    TEST (SharedSettings, AnUnwritableFolderKeepsTheValuesInMemory)
    {
        TemporarySettingsHome home;
        home.settingsFile().getParentDirectory().replaceWithText ("a file where the folder should be");

        LumoProcessor processor;
        processor.writeSetting ("theme", "0");
        EXPECT_EQ (processor.getSettings().getValue ("theme"), "0");
        EXPECT_FALSE (home.settingsFile().exists());
    }

    TEST (SharedSettings, ADamagedFileIsKeptAsideAndTheDefaultsApply)
    {
        TemporarySettingsHome home;
        const std::string damaged = "<PROPERTIES><VALUE name=\"theme\" val=\"0\"/><VALUE name=\"x\" val=\"\xc3\"/></PROPERTIES>";
        home.settingsFile().getParentDirectory().createDirectory();
        home.settingsFile().replaceWithData (damaged.data(), damaged.size());

        themeIndex = -1;
        LumoProcessor processor;
        EXPECT_EQ (themeIndex.load(), 1) << "the default theme";
        EXPECT_FALSE (home.settingsFile().exists());
        juce::MemoryBlock keptAside;
        home.settingsFile().getSiblingFile ("LUMO.settings.damaged").loadFileAsData (keptAside);
        EXPECT_EQ (std::string (static_cast<const char*> (keptAside.getData()), keptAside.getSize()), damaged);

        processor.writeSetting ("theme", "2");
        EXPECT_TRUE (readSettingsFile (home.settingsFile()).has_value());
    }

    //==============================================================================
    // Two processes: this test binary again, each copy writing its own keys many times.
    constexpr int keysPerWriter = 60;

    // Disabled: it runs only as a child of the test below.
    TEST (SettingsWriterChild, DISABLED_WritesItsKeys)
    {
        const auto prefix = juce::SystemStats::getEnvironmentVariable ("LUMO_SETTINGS_WRITER", {});
        ASSERT_TRUE (prefix.isNotEmpty());

        LumoProcessor processor;
        for (int i = 0; i < keysPerWriter; ++i)
            processor.writeSetting (prefix + "." + juce::String (i), juce::String (i));
    }

    TEST (SharedSettings, TwoProcessesWritingAtOnceLoseNothing)
    {
        TemporarySettingsHome home;
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

        std::vector<std::unique_ptr<juce::ChildProcess>> writers;
        for (const auto* prefix : { "first", "second" })
        {
            setenv ("LUMO_SETTINGS_WRITER", prefix, 1);
            writers.push_back (std::make_unique<juce::ChildProcess>());
            ASSERT_TRUE (writers.back()->start (juce::StringArray { self, "--gtest_also_run_disabled_tests", "--gtest_filter=SettingsWriterChild.*" }));
        }
        unsetenv ("LUMO_SETTINGS_WRITER");

        // Meanwhile the file is always whole: the old one or a new one.
        int reads = 0, torn = 0;
        while (writers[0]->isRunning() || writers[1]->isRunning())
        {
            if (home.settingsFile().existsAsFile())
            {
                ++reads;
                if (! readSettingsFile (home.settingsFile()).has_value())
                    ++torn;
            }
            juce::Thread::sleep (1);
        }

        for (auto& writer : writers)
            EXPECT_EQ (writer->getExitCode(), 0u) << writer->readAllProcessOutput();

        EXPECT_EQ (torn, 0) << "of " << reads << " reads";
        const auto values = readSettingsFile (home.settingsFile());
        ASSERT_TRUE (values.has_value());
        for (const auto* prefix : { "first", "second" })
            for (int i = 0; i < keysPerWriter; ++i)
                EXPECT_EQ (values->count (juce::String (prefix) + "." + juce::String (i)), 1u) << prefix << " " << i;
    }
}

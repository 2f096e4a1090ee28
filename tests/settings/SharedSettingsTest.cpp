// The user's settings file shared by every instance, in one process and across processes:
// a save changes on disk only what the saving instance changed, atomically. Each UserSettings
// is one instance's view of the file, opened as every instance opens it.
#include "settings/SettingsWriter.h"
#include "settings/UserSettings.h"
#include "support/TemporarySettingsHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

using lumo::settings::UserSettings;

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
            UserSettings learner, other;
            learner.getFile().writeValue ("midi.mute", "12345");
            other.getFile().writeValue ("theme", "2");
            other.getFile().writeValue ("obsCollapsed", "1");

            EXPECT_EQ (other.getFile().getValue ("midi.mute"), "") << "running instances keep their own copy";
        }

        const auto values = readSettingsFile (home.settingsFile());
        ASSERT_TRUE (values.has_value());
        EXPECT_EQ (values->at ("midi.mute"), "12345");
        EXPECT_EQ (values->at ("theme"), "2");
        EXPECT_EQ (values->at ("obsCollapsed"), "1");

        UserSettings next;
        EXPECT_EQ (next.getFile().getValue ("midi.mute"), "12345") << "a new instance reads everything";
    }

    TEST (SharedSettings, ClosingAnInstanceWritesNothingItDidNotChange)
    {
        TemporarySettingsHome home;
        home.writeSettings ("<PROPERTIES><VALUE name=\"theme\" val=\"0\"/><VALUE name=\"custom\" val=\"kept\"/></PROPERTIES>");

        auto stale = std::make_unique<UserSettings>();
        {
            UserSettings changer;
            changer.getFile().writeValue ("theme", "2");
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

        UserSettings instance;
        instance.getFile().writeValue ("theme", "0");

        EXPECT_EQ (folder.getFileName(), "Quillon");
        EXPECT_TRUE (home.settingsFile().existsAsFile());
        // The settings and the lock every save takes beside them; no temporary file.
        juce::StringArray names;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
            names.add (file.getFileName());
        names.sort (false);
        EXPECT_EQ (names, juce::StringArray ({ "LUMO.settings", "LUMO.settings.lock" }));
    }

    TEST (SharedSettings, AnUnwritableFolderKeepsTheValuesInMemory)
    {
        TemporarySettingsHome home;
        home.settingsFile().getParentDirectory().replaceWithText ("a file where the folder should be");

        UserSettings instance;
        instance.getFile().writeValue ("theme", "0");
        EXPECT_EQ (instance.getFile().getValue ("theme"), "0");
        EXPECT_FALSE (home.settingsFile().exists());
    }

    TEST (SharedSettings, ADamagedFileIsKeptAsideAndTheDefaultsApply)
    {
        TemporarySettingsHome home;
        const std::string damaged = "<PROPERTIES><VALUE name=\"theme\" val=\"0\"/><VALUE name=\"x\" val=\"\xc3\"/></PROPERTIES>";
        home.settingsFile().getParentDirectory().createDirectory();
        home.settingsFile().replaceWithData (damaged.data(), damaged.size());

        UserSettings instance;
        EXPECT_EQ (instance.getTheme(), 1) << "the default theme";
        EXPECT_FALSE (home.settingsFile().exists());
        juce::MemoryBlock keptAside;
        home.settingsFile().getSiblingFile ("LUMO.settings.damaged").loadFileAsData (keptAside);
        EXPECT_EQ (std::string (static_cast<const char*> (keptAside.getData()), keptAside.getSize()), damaged);

        instance.getFile().writeValue ("theme", "2");
        EXPECT_TRUE (readSettingsFile (home.settingsFile()).has_value());
    }

    // A file with no document in it (cut short by a full disk, or only the byte-order mark an
    // editor adds) is not settings: the defaults apply and the next save writes a whole file.
    TEST (SharedSettings, AFileWithoutADocumentGivesTheDefaultsAndTheNextSaveAWholeFile)
    {
        const std::string emptyFiles[] {
            "",
            "\xEF\xBB\xBF",
            " \r\n",
        };

        for (const auto& empty : emptyFiles)
        {
            SCOPED_TRACE (testing::PrintToString (empty));
            TemporarySettingsHome home;
            home.settingsFile().getParentDirectory().createDirectory();
            home.settingsFile().replaceWithData (empty.data(), empty.size());

            UserSettings instance;
            EXPECT_EQ (instance.getTheme(), 1) << "the default theme";

            instance.getFile().writeValue ("theme", "2");
            EXPECT_EQ (readSettingsFile (home.settingsFile()), (std::map<juce::String, juce::String> { { "theme", "2" } }));
        }
    }

    TEST (SharedSettings, AValueEqualToAStaleCopyIsStillWritten)
    {
        TemporarySettingsHome home;
        UserSettings a, b;
        a.getFile().writeValue ("theme", "2");
        b.getFile().writeValue ("theme", "0");
        a.getFile().writeValue ("theme", "2"); // a still holds "2" from its own first write

        const auto values = readSettingsFile (home.settingsFile());
        ASSERT_TRUE (values.has_value());
        EXPECT_EQ (values->at ("theme"), "2") << "the last choice is the one the next start sees";
    }

    TEST (SharedSettings, AHandEditedFileWithAByteOrderMarkAndCommentsIsRead)
    {
        TemporarySettingsHome home;
        home.writeSettings (juce::String::fromUTF8 ("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                    "<!-- my settings -->\n<PROPERTIES>\n  <!-- dark -->\n"
                                                    "  <VALUE name=\"theme\" val=\"0\"/>\n</PROPERTIES>\n"));
        UserSettings instance;
        EXPECT_EQ (instance.getTheme(), 0);
        EXPECT_FALSE (home.settingsFile().getSiblingFile ("LUMO.settings.damaged").exists());

        instance.getFile().writeValue ("obsCollapsed", "1");
        const auto values = readSettingsFile (home.settingsFile());
        ASSERT_TRUE (values.has_value());
        EXPECT_EQ (values->at ("theme"), "0");
        EXPECT_EQ (values->at ("obsCollapsed"), "1");
    }

    TEST (SharedSettings, TheLockIsTheUsersOwnFileAndOneThatCannotBeTakenFailsTheSave)
    {
        TemporarySettingsHome home;
        const auto lock = home.settingsFile().getSiblingFile ("LUMO.settings.lock");
        {
            UserSettings instance;
            instance.getFile().writeValue ("theme", "0");
            EXPECT_TRUE (lock.existsAsFile()) << "beside the settings, in the user's folder";
        }

        // A lock that cannot even be opened is not a lock held: nothing is written unprotected.
        lock.deleteFile();
        lock.createDirectory();
        UserSettings instance;
        EXPECT_EQ (instance.getFile().getValue ("theme"), "0") << "read all the same";
        instance.getFile().writeValue ("theme", "2");
        const auto values = readSettingsFile (home.settingsFile());
        ASSERT_TRUE (values.has_value());
        EXPECT_EQ (values->at ("theme"), "0");
        EXPECT_EQ (instance.getFile().getValue ("theme"), "2") << "kept in memory";
    }

    TEST (SharedSettings, ALockHeldByAnotherProcessHoldsTheSaveBack)
    {
        TemporarySettingsHome home;
        home.settingsFile().getParentDirectory().createDirectory();
        const auto lock = home.settingsFile().getSiblingFile ("LUMO.settings.lock");

        juce::ChildProcess holder;
        ASSERT_TRUE (holder.start (juce::StringArray { "flock", lock.getFullPathName(), "sleep", "3" }));
        for (int i = 0; i < 200 && ! lock.existsAsFile(); ++i)
            juce::Thread::sleep (10);
        juce::Thread::sleep (100);

        UserSettings instance;
        instance.getFile().writeValue ("theme", "0");
        EXPECT_FALSE (home.settingsFile().exists()) << "not written while another process holds the lock";
        holder.waitForProcessToFinish (10000);

        instance.getFile().writeValue ("theme", "0");
        const auto values = readSettingsFile (home.settingsFile());
        ASSERT_TRUE (values.has_value());
        EXPECT_EQ (values->at ("theme"), "0");
    }

    //==============================================================================
    /** Root reads a file whatever its permissions say. For the life of this object the calling
        thread gives that power up (and nothing else), so that a file made unreadable is
        unreadable to the test as it is to a user; as another user it changes nothing. */
    class ReadingAsAPlainUser
    {
    public:
        ReadingAsAPlainUser()
        {
            syscall (SYS_capget, &header, saved);
            __user_cap_data_struct reduced[2] { saved[0], saved[1] };
            for (const int power : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH })
                reduced[power / 32].effective &= ~(1u << (power % 32));
            syscall (SYS_capset, &header, reduced);
        }

        ~ReadingAsAPlainUser() { syscall (SYS_capset, &header, saved); }

    private:
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct saved[2] {};
    };

    /** This test binary once more, running one of the child tests below (disabled, so that only
        a parent runs them): whole, as a shard of a sharded run would leave it nothing to run. */
    juce::StringArray childRunning (const char* childTest)
    {
        unsetenv ("GTEST_TOTAL_SHARDS");
        unsetenv ("GTEST_SHARD_INDEX");
        return { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                 "--gtest_also_run_disabled_tests", juce::String ("--gtest_filter=SettingsWriterChild.") + childTest };
    }

    std::string bytesOf (const juce::File& file)
    {
        struct stat status
        {};
        if (::stat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISFIFO (status.st_mode))
            return "(a named pipe)";

        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return { static_cast<const char*> (bytes.getData()), bytes.getSize() };
    }

    juce::StringArray temporariesBeside (const juce::File& file)
    {
        juce::StringArray names;
        for (const auto& found : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.tmp"))
            names.add (found.getFileName());
        return names;
    }

    /** What becomes of the user's file when another instance saves over it. */
    enum class Outcome
    {
        keptAside, // not settings: moved to LUMO.settings.damaged, bytes untouched; the defaults apply
        leftAlone, // not readable: never replaced, the save fails, the values stay in memory
        merged // read, and the save changes only the key it wrote
    };

    struct UserFile
    {
        const char* name;
        std::function<void (const juce::File&)> make;
        Outcome outcome;
    };

    void PrintTo (const UserFile& c, std::ostream* out) { *out << c.name; }

    std::function<void (const juce::File&)> withText (std::string text)
    {
        return [text] (const juce::File& file)
        { file.replaceWithData (text.data(), text.size()); };
    }

    std::string repeated (const std::string& token, int times)
    {
        std::string text;
        text.reserve (token.size() * (size_t) times);
        for (int i = 0; i < times; ++i)
            text += token;
        return text;
    }

    constexpr const char* usersSettings = "<PROPERTIES><VALUE name=\"theme\" val=\"2\"/><VALUE name=\"midi.mute\" val=\"65812\"/></PROPERTIES>";

    class UserFiles : public testing::TestWithParam<UserFile>
    {};

    TEST_P (UserFiles, AnotherInstanceSavingLosesNoKeyTheUserHad)
    {
        TemporarySettingsHome home;
        const auto file = home.settingsFile();
        const auto damagedCopy = file.getSiblingFile ("LUMO.settings.damaged");
        file.getParentDirectory().createDirectory();
        GetParam().make (file);
        const auto original = bytesOf (file);
        const auto outcome = GetParam().outcome;
        {
            ReadingAsAPlainUser plainUser;
            UserSettings instance;
            auto& settings = instance.getFile();

            EXPECT_EQ (settings.getValue ("theme"), outcome == Outcome::merged ? "2" : "") << "the last of two copies counts";
            EXPECT_EQ (damagedCopy.exists(), outcome == Outcome::keptAside) << "set aside as it is opened";

            settings.writeValue ("theme", "0");
            EXPECT_EQ (settings.getValue ("theme"), "0");
            EXPECT_EQ (settings.getValue ("midi.mute"), outcome == Outcome::merged ? "65812" : "");
        }

        EXPECT_EQ (temporariesBeside (file).joinIntoString (", "), "") << "no temporary file is left, not even an old one";

        switch (outcome)
        {
            case Outcome::keptAside:
                EXPECT_EQ (bytesOf (damagedCopy), original);
                EXPECT_EQ (readSettingsFile (file), (std::map<juce::String, juce::String> { { "theme", "0" } }));
                break;
            case Outcome::leftAlone:
                EXPECT_EQ (bytesOf (file), original);
                EXPECT_FALSE (damagedCopy.exists());
                break;
            case Outcome::merged:
                EXPECT_EQ (readSettingsFile (file), (std::map<juce::String, juce::String> { { "theme", "0" }, { "midi.mute", "65812" } }));
                EXPECT_FALSE (damagedCopy.exists());
                break;
        }
    }

    // One row a line.
    // clang-format off
    INSTANTIATE_TEST_SUITE_P (Table, UserFiles, testing::Values (
        UserFile { "MalformedXml", withText ("<PROPERTIES><VALUE name=\"theme\" val=\"2\"/><VALUE name=\"midi.mute\" val=\"65812\"></PROPERTIES>"), Outcome::keptAside },
        UserFile { "ValueHoldingElements", withText ("<PROPERTIES><VALUE name=\"theme\" val=\"2\"/><VALUE name=\"note\"><a>t<b><c/></b></a></VALUE></PROPERTIES>"), Outcome::keptAside },
        UserFile { "ValueHoldingText", withText ("<PROPERTIES><VALUE name=\"theme\" val=\"2\">dark</VALUE><VALUE name=\"midi.mute\" val=\"65812\"/></PROPERTIES>"), Outcome::keptAside },
        UserFile { "ValueWithoutVal", withText ("<PROPERTIES><VALUE name=\"theme\" val=\"2\"/><VALUE name=\"midi.mute\"/></PROPERTIES>"), Outcome::keptAside },
        UserFile { "AnotherElement", withText ("<PROPERTIES><VALUE name=\"theme\" val=\"2\"/><MIDI name=\"midi.mute\" val=\"65812\"/></PROPERTIES>"), Outcome::keptAside },
        UserFile { "AnotherRoot", withText ("<SETTINGS><VALUE name=\"theme\" val=\"2\"/><VALUE name=\"midi.mute\" val=\"65812\"/></SETTINGS>"), Outcome::keptAside },
        UserFile { "FrameworkBinaryFormat", withText (std::string ("PROP\x02\0\0\0theme\0" "2\0midi.mute\0" "65812\0", 32)), Outcome::keptAside },
        UserFile { "FarTooLarge", withText (std::string (usersSettings) + std::string (2 << 20, ' ')), Outcome::keptAside },
        UserFile { "NestedTooDeepForTheReader", withText (std::string ("<PROPERTIES>") + repeated ("<a>", 100000)), Outcome::keptAside },
        UserFile { "NestedDeeperThanLumoWrites", withText ("<PROPERTIES><VALUE name=\"theme\" val=\"2\"/><a><b><c><d/></c></b></a></PROPERTIES>"), Outcome::keptAside },
        UserFile { "HalfAMegabyteOfOpenComments", withText (std::string ("<PROPERTIES><VALUE name=\"theme\" val=\"2\"/>") + repeated ("<!--", 131072) + "--><VALUE name=\"midi.mute\" val=\"65812\"/></PROPERTIES>"), Outcome::keptAside },
        UserFile { "CommentsWithinTheSize", withText (std::string ("<PROPERTIES><VALUE name=\"theme\" val=\"2\"/>") + repeated ("<!--", 8192) + "--><VALUE name=\"midi.mute\" val=\"65812\"/></PROPERTIES>"), Outcome::merged },
        UserFile { "Unreadable", [] (const juce::File& file)
            { withText (usersSettings) (file); ::chmod (file.getFullPathName().toRawUTF8(), 0); }, Outcome::leftAlone },
        UserFile { "NamedPipe", [] (const juce::File& file)
            { ::mkfifo (file.getFullPathName().toRawUTF8(), 0600); }, Outcome::leftAlone },
        UserFile { "DuplicateKey", withText ("<PROPERTIES><VALUE name=\"theme\" val=\"1\"/><VALUE name=\"midi.mute\" val=\"65812\"/><VALUE name=\"theme\" val=\"2\"/></PROPERTIES>"), Outcome::merged },
        UserFile { "TemporaryLeftBehind", [] (const juce::File& file)
            {
                withText (usersSettings) (file);
                file.getSiblingFile ("LUMO.settings.0123456789abcdef0123456789abcdef.tmp").replaceWithText ("<PROPERTIES><VALUE name=\"th");
            }, Outcome::merged }),
        [] (const auto& testInfo) { return std::string (testInfo.param.name); });
    // clang-format on

    TEST (SharedSettings, EveryDamagedFileIsKeptAsideAndTheFiveNewestStay)
    {
        TemporarySettingsHome home;
        const auto file = home.settingsFile();

        for (int i = 1; i <= 7; ++i)
        {
            home.writeSettings ("damaged " + juce::String (i));
            UserSettings instance;
        }

        std::map<juce::String, juce::String> kept;
        for (const auto& copy : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "LUMO.settings.damaged*"))
            kept[copy.getFileName()] = copy.loadFileAsString();

        const std::map<juce::String, juce::String> newestFive {
            { "LUMO.settings.damaged.3", "damaged 3" },
            { "LUMO.settings.damaged.4", "damaged 4" },
            { "LUMO.settings.damaged.5", "damaged 5" },
            { "LUMO.settings.damaged.6", "damaged 6" },
            { "LUMO.settings.damaged.7", "damaged 7" },
        };
        EXPECT_EQ (kept, newestFive);
    }

    TEST (SharedSettings, TheFirstReadWaitsForASaveUnderWay)
    {
        TemporarySettingsHome home;
        home.writeSettings ("<PROPERTIES><VALUE name=\"theme\" val=\"0\"/></PROPERTIES>");
        const auto file = home.settingsFile();
        const auto lock = file.getSiblingFile ("LUMO.settings.lock");
        const auto started = file.getSiblingFile ("started");
        file.getSiblingFile ("next").replaceWithText ("<PROPERTIES><VALUE name=\"theme\" val=\"2\"/></PROPERTIES>");

        // Another process saves: it holds the lock, and replaces the file only some time later.
        juce::ChildProcess saver;
        ASSERT_TRUE (saver.start (juce::StringArray { "flock", lock.getFullPathName(), "sh", "-c",
            "touch \"$0\"; sleep 0.5; mv \"$1\" \"$2\"", started.getFullPathName(), file.getSiblingFile ("next").getFullPathName(), file.getFullPathName() }));
        for (int i = 0; i < 500 && ! started.exists(); ++i)
            juce::Thread::sleep (10);
        ASSERT_TRUE (started.exists());

        UserSettings instance;
        EXPECT_EQ (instance.getFile().getValue ("theme"), "2") << "read once the save is done";
        saver.waitForProcessToFinish (10000);
    }

    // Another process holds the lock (its own save, an antivirus): a click in the window returns
    // at once, and its value reaches the file once the lock is free; one made just before the
    // window goes is written as it goes.
    TEST (SharedSettings, ASaveNeverHoldsUpTheClickAndReachesTheFileOnceTheLockIsFree)
    {
        TemporarySettingsHome home;
        home.writeSettings ("<PROPERTIES><VALUE name=\"theme\" val=\"2\"/></PROPERTIES>");
        const auto file = home.settingsFile();
        const auto started = file.getSiblingFile ("started");
        auto instance = std::make_unique<UserSettings>();

        juce::ChildProcess holder;
        ASSERT_TRUE (holder.start (juce::StringArray { "flock", file.getSiblingFile ("LUMO.settings.lock").getFullPathName(), "sh", "-c",
            "touch \"$0\"; sleep 1.2", started.getFullPathName() }));
        for (int i = 0; i < 500 && ! started.exists(); ++i)
            juce::Thread::sleep (10);
        ASSERT_TRUE (started.exists());

        const auto clicked = juce::Time::getMillisecondCounter();
        instance->setTheme (0);
        const auto took = juce::Time::getMillisecondCounter() - clicked;
        EXPECT_LT (took, 250u) << "the click waited for the lock";
        EXPECT_EQ (instance->getTheme(), 0);
        EXPECT_EQ ((*readSettingsFile (file))["theme"], "2") << "not written while the lock is held";

        lumo::settings::SettingsWriter::waitUntilIdle();
        EXPECT_EQ ((*readSettingsFile (file))["theme"], "0") << "written once it is free";

        instance->setMidiFeedbackOn (false);
        instance.reset();
        EXPECT_EQ ((*readSettingsFile (file))["midiFeedback"], "0") << "written as the window went";
        holder.waitForProcessToFinish (10000);
    }

    //==============================================================================
    // Two processes: this test binary again, each copy writing its own keys many times.
    constexpr int keysPerWriter = 60;

    // Disabled: it runs only as a child of the test below.
    TEST (SettingsWriterChild, DISABLED_WritesItsKeys)
    {
        const auto prefix = juce::SystemStats::getEnvironmentVariable ("LUMO_SETTINGS_WRITER", {});
        ASSERT_TRUE (prefix.isNotEmpty());

        UserSettings instance;
        for (int i = 0; i < keysPerWriter; ++i)
            instance.getFile().writeValue (prefix + "." + juce::String (i), juce::String (i));
    }

    // Disabled: it runs only as a child of the test below.
    TEST (SettingsWriterChild, DISABLED_WritesOneValue)
    {
        const auto key = juce::SystemStats::getEnvironmentVariable ("LUMO_SETTINGS_KEY", {});
        ASSERT_TRUE (key.isNotEmpty());
        UserSettings instance;
        instance.getFile().writeValue (key, juce::SystemStats::getEnvironmentVariable ("LUMO_SETTINGS_VALUE", {}));
    }

    // Disabled: it runs only as a child of the test below, as a host that exits without
    // destroying its instances: the theme chosen just before, then gone.
    TEST (SettingsWriterChild, DISABLED_EndsWithAnInstanceNeverDestroyed)
    {
        // Held by a static, so still reachable at exit: LeakSanitizer has no leak to report.
        static auto* neverDestroyed = new UserSettings();
        neverDestroyed->setTheme (juce::SystemStats::getEnvironmentVariable ("LUMO_SETTINGS_VALUE", "2").getIntValue());
    }

    // The writer's thread still ran as the process ended: std::terminate, an abort at every exit.
    // The wait status is read whole (JUCE's ChildProcess reports a process ended by a signal as 0).
    TEST (SharedSettings, AProcessThatEndsWithAnInstanceNeverDestroyedExitsCleanly)
    {
        TemporarySettingsHome home;
        auto child = childRunning ("DISABLED_EndsWithAnInstanceNeverDestroyed");
        child.set (0, child[0].quoted());
        const auto command = child.joinIntoString (" ") + " > /dev/null 2>&1";
        const int status = std::system (command.toRawUTF8());
        ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
        EXPECT_EQ (WEXITSTATUS (status), 0);
    }

    // The theme chosen just before such a process ends is on disk when it has ended, each time,
    // also when another process holds the lock for a while (less than its time limit): and the
    // end waits no longer than the limit.
    TEST (SharedSettings, AProcessThatEndsWithAnInstanceNeverDestroyedSavesWhatWasChosen)
    {
        struct Case
        {
            const char* name;
            double lockHeldSeconds; // 0: nobody else holds it
            int runs;
        };

        for (const auto& c : { Case { "lock free", 0.0, 40 }, Case { "lock held 1.2 s", 1.2, 3 } })
        {
            SCOPED_TRACE (c.name);
            TemporarySettingsHome home;
            const auto file = home.settingsFile();
            file.getParentDirectory().createDirectory();
            int onDisk = 0, slowest = 0;

            for (int run = 0; run < c.runs; ++run)
            {
                const auto theme = juce::String (run % 3);
                std::unique_ptr<juce::ChildProcess> holder;
                if (c.lockHeldSeconds > 0)
                {
                    const auto started = file.getSiblingFile ("started");
                    started.deleteFile();
                    holder = std::make_unique<juce::ChildProcess>();
                    ASSERT_TRUE (holder->start (juce::StringArray { "flock", file.getSiblingFile ("LUMO.settings.lock").getFullPathName(), "sh", "-c",
                        "touch \"$0\"; sleep " + juce::String (c.lockHeldSeconds), started.getFullPathName() }));
                    for (int i = 0; i < 500 && ! started.exists(); ++i)
                        juce::Thread::sleep (10);
                    ASSERT_TRUE (started.exists());
                }

                setenv ("LUMO_SETTINGS_VALUE", theme.toRawUTF8(), 1);
                juce::ChildProcess child;
                const auto began = juce::Time::getMillisecondCounter();
                ASSERT_TRUE (child.start (childRunning ("DISABLED_EndsWithAnInstanceNeverDestroyed")));
                const auto output = child.readAllProcessOutput();
                child.waitForProcessToFinish (20000);
                unsetenv ("LUMO_SETTINGS_VALUE");
                slowest = std::max (slowest, (int) (juce::Time::getMillisecondCounter() - began));
                EXPECT_EQ (child.getExitCode(), 0u) << output;

                if (const auto values = readSettingsFile (file); values.has_value() && values->count ("theme") > 0 && values->at ("theme") == theme)
                    ++onDisk;
                else
                    ADD_FAILURE() << "run " << run << ": theme " << theme << " missing; " << output;

                if (holder != nullptr)
                    holder->waitForProcessToFinish (10000);
            }

            EXPECT_EQ (onDisk, c.runs);
            EXPECT_LT (slowest, 6000) << "an end held past the lock's time limit";
        }
    }

    // A lock held past its time limit as the process ends: the end is not held longer than the
    // limit, and what was not saved is said on standard error.
    TEST (SharedSettings, ASaveThatCannotBeMadeAsTheProcessEndsIsSaidOnStandardError)
    {
        TemporarySettingsHome home;
        const auto file = home.settingsFile();
        home.writeSettings ("<PROPERTIES><VALUE name=\"theme\" val=\"1\"/></PROPERTIES>");
        const auto started = file.getSiblingFile ("started");
        juce::ChildProcess holder;
        ASSERT_TRUE (holder.start (juce::StringArray { "flock", file.getSiblingFile ("LUMO.settings.lock").getFullPathName(), "sh", "-c",
            "touch \"$0\"; sleep 6", started.getFullPathName() }));
        for (int i = 0; i < 500 && ! started.exists(); ++i)
            juce::Thread::sleep (10);
        ASSERT_TRUE (started.exists());

        // Opening reads without the lock once the lock's time is out; the theme then waits.
        auto command = childRunning ("DISABLED_EndsWithAnInstanceNeverDestroyed");
        command.set (0, command[0].quoted());
        const auto stderrFile = file.getSiblingFile ("stderr");
        const auto began = juce::Time::getMillisecondCounter();
        const int status = std::system ((command.joinIntoString (" ") + " > /dev/null 2> " + stderrFile.getFullPathName().quoted()).toRawUTF8());
        const auto took = juce::Time::getMillisecondCounter() - began;
        holder.kill();

        ASSERT_TRUE (WIFEXITED (status));
        EXPECT_EQ (WEXITSTATUS (status), 0);
        EXPECT_LT (took, 2000u /* opening */ + 2000u /* the end */ + 1500u);
        EXPECT_TRUE (stderrFile.loadFileAsString().contains ("not saved as the process ended (another program held the settings lock)")) << stderrFile.loadFileAsString();
        EXPECT_EQ ((*readSettingsFile (file))["theme"], "1");
    }

    // Disabled: it runs only as a child of the test below, in a mount namespace where the
    // settings folder is a small file system of its own, read-only or full.
    TEST (SettingsWriterChild, DISABLED_KeepsTryingToSave)
    {
        const auto file = UserSettings::fileOnDisk();
        const auto before = bytesOf (file);
        const auto expected = juce::SystemStats::getEnvironmentVariable ("LUMO_SETTINGS_PROBLEM", {});
        UserSettings instance;
        ASSERT_EQ (instance.getTheme(), 0);

        instance.setTheme (2);
        for (int i = 0; i < 500 && instance.getSaveProblem() == lumo::settings::SaveProblem::none; ++i)
            juce::Thread::sleep (10);
        const auto problem = instance.getSaveProblem();
        EXPECT_EQ (expected, juce::String (problem == lumo::settings::SaveProblem::diskFull ? "diskFull" : problem == lumo::settings::SaveProblem::notWritable ? "notWritable" : "other"));
        EXPECT_EQ (instance.getTheme(), 2) << "kept in memory";

        juce::Thread::sleep (2500); // tried again meanwhile, and failed again
        EXPECT_EQ (instance.getSaveProblem(), problem) << "said while it lasts";
        EXPECT_EQ (bytesOf (file), before) << "the old file is whole";
        EXPECT_EQ (temporariesBeside (file).joinIntoString (", "), "");

        // Room made on the full disk: the next try saves, and the warning goes.
        if (expected == "diskFull")
        {
            ASSERT_TRUE (file.getParentDirectory().getParentDirectory().getChildFile ("filling").deleteFile());
            for (int i = 0; i < 300 && instance.getSaveProblem() != lumo::settings::SaveProblem::none; ++i)
                juce::Thread::sleep (10);
            EXPECT_EQ (instance.getSaveProblem(), lumo::settings::SaveProblem::none);
            EXPECT_EQ ((*readSettingsFile (file))["theme"], "2");
        }
    }

    TEST (SharedSettings, AFolderThatCannotTakeTheSaveKeepsTheOldFileAndSaysSo)
    {
        if (std::system ("unshare --user --map-root-user --mount true > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "no user and mount namespace can be made here: a small file system of the test's own is needed";

        constexpr const char* setUp = R"(set -e
home="$1"; problem="$2"; shift 2
mount -t tmpfs -o size=256k lumo-settings "$home"
mkdir "$home/Quillon"
printf '<PROPERTIES><VALUE name="theme" val="0"/></PROPERTIES>' > "$home/Quillon/LUMO.settings"
touch "$home/Quillon/LUMO.settings.lock"
if [ "$problem" = notWritable ]; then mount -o remount,ro "$home"; else dd if=/dev/zero of="$home/filling" bs=4096 2> /dev/null || true; fi
export XDG_CONFIG_HOME="$home" LUMO_SETTINGS_PROBLEM="$problem"
exec "$@")";

        for (const auto* problem : { "notWritable", "diskFull" })
        {
            SCOPED_TRACE (problem);
            TemporarySettingsHome home;
            juce::StringArray command { "unshare", "--user", "--map-root-user", "--mount", "sh", "-c", setUp, "lumo-test",
                                        home.settingsFile().getParentDirectory().getParentDirectory().getFullPathName(), problem };
            command.addArray (childRunning ("DISABLED_KeepsTryingToSave"));
            juce::ChildProcess child;
            ASSERT_TRUE (child.start (command));
            const auto output = child.readAllProcessOutput();
            child.waitForProcessToFinish (30000);
            EXPECT_EQ (child.getExitCode(), 0u) << output;
            EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
        }
    }

    TEST (SharedSettings, AValueAnotherProcessChangedIsWrittenAgain)
    {
        TemporarySettingsHome home;
        UserSettings instance;
        instance.getFile().writeValue ("midi.mute", "65812");

        setenv ("LUMO_SETTINGS_KEY", "midi.mute", 1);
        setenv ("LUMO_SETTINGS_VALUE", "-1", 1);
        juce::ChildProcess other;
        ASSERT_TRUE (other.start (childRunning ("DISABLED_WritesOneValue")));
        unsetenv ("LUMO_SETTINGS_KEY");
        unsetenv ("LUMO_SETTINGS_VALUE");
        other.waitForProcessToFinish (20000);
        ASSERT_EQ (other.getExitCode(), 0u) << other.readAllProcessOutput();
        ASSERT_EQ (readSettingsFile (home.settingsFile())->at ("midi.mute"), "-1");

        instance.getFile().writeValue ("midi.mute", "65812");
        EXPECT_EQ (readSettingsFile (home.settingsFile())->at ("midi.mute"), "65812");
    }

    TEST (SharedSettings, TwoProcessesWritingAtOnceLoseNothing)
    {
        TemporarySettingsHome home;
        std::vector<std::unique_ptr<juce::ChildProcess>> writers;
        for (const auto* prefix : { "first", "second" })
        {
            setenv ("LUMO_SETTINGS_WRITER", prefix, 1);
            writers.push_back (std::make_unique<juce::ChildProcess>());
            ASSERT_TRUE (writers.back()->start (childRunning ("DISABLED_WritesItsKeys")));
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

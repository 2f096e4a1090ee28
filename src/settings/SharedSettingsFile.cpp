#include "SharedSettingsFile.h"
#include "SettingsDocument.h"
#include "SettingsWriter.h"
#include "../common/InterProcessFileLock.h"
#include "../common/Platform.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace lumo::settings
{
    namespace
    {
        using Clock = std::chrono::steady_clock;
        constexpr auto lockTimeout = std::chrono::milliseconds (2000);

        // Clock::time_point::max() until the process ends (see limitLockWaitsTo).
        std::atomic<Clock::rep> lockWaitsEndBy { Clock::time_point::max().time_since_epoch().count() };

        Clock::time_point lockWaitDeadline()
        {
            const auto limit = Clock::time_point (Clock::duration (lockWaitsEndBy.load()));
            const auto now = Clock::now();
            return limit - now < lockTimeout ? limit : now + lockTimeout;
        }

        // File locks exclude other processes only; instances of this process queue here first.
        // Never destroyed: the last saves of a process are made during static destruction. Waited
        // for until a deadline, as at a Windows process's end it may belong to a thread already
        // gone: tried rather than a timed mutex, whose timed wait some thread checkers cannot see.
        std::mutex& processWideSaveLock()
        {
            static auto& lock = *new std::mutex();
            return lock;
        }

        bool lockBefore (std::unique_lock<std::mutex>& lock, Clock::time_point deadline)
        {
            while (! lock.try_lock())
            {
                if (Clock::now() >= deadline)
                    return false;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            return true;
        }

        /** Why writing into folder failed, once the lock was held: the disk's room, else access. */
        SaveProblem writeProblemIn (const juce::File& folder)
        {
            constexpr juce::int64 room = 64 * 1024;
            const auto free = folder.getBytesFreeOnVolume();
            return free >= 0 && free < room ? SaveProblem::diskFull : SaveProblem::notWritable;
        }

        juce::File lockFileFor (const juce::File& settingsFile)
        {
            return settingsFile.getSiblingFile (settingsFile.getFileName() + ".lock");
        }

        // Damaged files kept aside at most; beyond, the oldest copy goes first.
        constexpr int keptDamagedCopies = 5;

        /** The copies set aside so far, by number: "<name>.damaged" is the first, "<name>.damaged.N"
            the Nth. */
        std::map<int, juce::File> damagedCopiesOf (const juce::File& settingsFile)
        {
            const auto first = settingsFile.getFileName() + ".damaged";
            std::map<int, juce::File> copies;

            for (const auto& file : settingsFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, first + "*"))
            {
                const auto name = file.getFileName();
                const auto number = name.fromFirstOccurrenceOf (first + ".", false, false);

                if (name == first)
                    copies[1] = file;
                else if (number.isNotEmpty() && number.length() <= 9 && number.containsOnly ("0123456789"))
                    copies[number.getIntValue()] = file;
            }

            return copies;
        }

        /** Keeps the user's bytes, for them to look at, under a name no instance reads and no later
            copy replaces. Only under the settings lock. */
        bool setAside (const juce::File& damagedFile)
        {
            auto copies = damagedCopiesOf (damagedFile);
            const auto number = copies.empty() ? 1 : copies.rbegin()->first + 1;

            for (; (int) copies.size() >= keptDamagedCopies; copies.erase (copies.begin()))
                copies.begin()->second.deleteFile();

            const auto name = damagedFile.getFileName() + ".damaged" + (number == 1 ? juce::String() : "." + juce::String (number));
            return common::platform::replaceFile (damagedFile, damagedFile.getSiblingFile (name));
        }

        juce::StringArray keysThatDiffer (const juce::StringPairArray& now, const juce::StringPairArray& before)
        {
            juce::StringArray keys;

            for (const auto& key : now.getAllKeys())
                if (! before.containsKey (key) || before[key] != now[key])
                    keys.add (key);

            for (const auto& key : before.getAllKeys())
                if (! now.containsKey (key))
                    keys.add (key);

            return keys;
        }
    }

    void limitLockWaitsTo (Clock::time_point deadline)
    {
        lockWaitsEndBy = deadline.time_since_epoch().count();
    }

    namespace
    {
        enum class Locked
        {
            ran,
            notHeld, // the lock, in this process or another, stayed taken past its time limit
            noFolder // the folder could not be made, or the lock file there could not be opened
        };

        Locked runLocked (const juce::File& settingsFile, const std::function<bool()>& action, bool& result)
        {
            // Not waited for where the other threads are gone: one may have died holding it.
            std::unique_lock<std::mutex> inProcess (processWideSaveLock(), std::defer_lock);
            if (! common::platform::otherThreadsHaveEnded() && ! lockBefore (inProcess, lockWaitDeadline()))
                return Locked::notHeld;

            if (! settingsFile.getParentDirectory().createDirectory().wasOk())
                return Locked::noFolder;

            const auto lockFile = lockFileFor (settingsFile);
            const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds> (lockWaitDeadline() - Clock::now()).count();
            const common::InterProcessFileLock betweenProcesses (lockFile, (int) std::max<decltype (waitMs)> (0, waitMs));

            if (! betweenProcesses.isHeld())
                return betweenProcesses.wasOpened() ? Locked::notHeld : Locked::noFolder;

            result = action();
            return Locked::ran;
        }
    }

    bool withSettingsFileLocked (const juce::File& settingsFile, const std::function<bool()>& action)
    {
        bool result = false;
        return runLocked (settingsFile, action, result) == Locked::ran && result;
    }

    SharedSettingsFile::SharedSettingsFile (const juce::File& fileOnDisk, const Options& fileOptions)
        : juce::PropertiesFile (juce::File(), fileOptions),
          settingsFile (fileOnDisk)
    {
        SettingsWriter::saveWaitingSavesOf (settingsFile);
        readFile();
        lastSaved = getAllProperties();
        SettingsWriter::attach (*this);
    }

    // The last chance for this instance's changes: one that cannot be saved is at least said.
    SharedSettingsFile::~SharedSettingsFile()
    {
        SettingsWriter::detach (*this);
        if (save() != SaveProblem::none)
        {
            std::fprintf (stderr, "LUMO: settings changed in this session could not be saved as the plug-in closed: %s\n",
                settingsFile.getFullPathName().toRawUTF8());
            std::fflush (stderr);
        }
    }

    void SharedSettingsFile::readFile()
    {
        // Nothing to read, nothing to set aside, so nothing to wait for (and the folder is made
        // by the first save, not by reading).
        if (! settingsFile.exists())
            return;

        std::optional<SettingsDocument> document;
        withSettingsFileLocked (settingsFile, [&]
            {
                document = SettingsDocument::read (settingsFile);
                if (document->getContents() == SettingsDocument::Contents::damaged)
                    setAside (settingsFile);
                return true; });

        // A lock that stays taken must not leave the user without their settings: they are
        // read all the same, but nothing is moved without the lock.
        if (! document.has_value())
            document = SettingsDocument::read (settingsFile);

        auto& values = getAllProperties();
        const auto stored = document->getValues();
        for (const auto& key : stored.getAllKeys())
            values.set (key, stored[key]);
    }

    SaveProblem SharedSettingsFile::save()
    {
        // Where the other threads are gone, one of them may have died saving this file, holding
        // the lock but no longer using it: nothing else can save here any more.
        std::unique_lock<std::mutex> oneSaveAtATime (saveLock, std::defer_lock);
        if (! common::platform::otherThreadsHaveEnded())
            oneSaveAtATime.lock();
        juce::StringPairArray values;
        juce::StringArray keys;
        {
            const juce::ScopedLock valuesLock (getLock());
            values = getAllProperties();
            keys = keysThatDiffer (values, lastSaved);
            keys.mergeArray (keysToWrite);
            keysToWrite.clear();
        }

        if (const auto problem = keys.isEmpty() ? SaveProblem::none : mergeIntoFile (keys, values); problem != SaveProblem::none)
        {
            const juce::ScopedLock valuesLock (getLock());
            keysToWrite.mergeArray (keys);
            return problem;
        }

        lastSaved = values;
        setNeedsToBeSaved (false);
        return SaveProblem::none;
    }

    void SharedSettingsFile::setValueToWrite (const juce::String& key, const juce::String& value)
    {
        const juce::ScopedLock valuesLock (getLock());
        setValue (key, value);
        keysToWrite.addIfNotAlreadyThere (key);
    }

    bool SharedSettingsFile::writeValue (const juce::String& key, const juce::String& value)
    {
        setValueToWrite (key, value);
        return saveChangedKeys();
    }

    void SharedSettingsFile::writeValueInBackground (const juce::String& key, const juce::String& value)
    {
        setValueToWrite (key, value);
        SettingsWriter::requestSave (*this);
    }

    SaveProblem SharedSettingsFile::mergeIntoFile (const juce::StringArray& changedKeys, const juce::StringPairArray& values)
    {
        auto problem = SaveProblem::none;
        bool written = false;
        const auto locked = runLocked (settingsFile, [&]
            {
                auto document = SettingsDocument::read (settingsFile);

                // A file that does not read cannot be merged into: it stays, so do the values in memory.
                if (document.getContents() == SettingsDocument::Contents::unreadable)
                {
                    problem = SaveProblem::unreadable;
                    return false;
                }

                if (document.getContents() == SettingsDocument::Contents::damaged && ! setAside (settingsFile))
                {
                    problem = writeProblemIn (settingsFile.getParentDirectory());
                    return false;
                }

                for (const auto& key : changedKeys)
                    document.update (key, values);

                if (! document.writeOver (settingsFile))
                {
                    problem = writeProblemIn (settingsFile.getParentDirectory());
                    return false;
                }

                return true; },
            written);

        switch (locked)
        {
            case Locked::ran: return written ? SaveProblem::none : problem;
            case Locked::notHeld: return SaveProblem::lockHeld;
            case Locked::noFolder: break;
        }

        // No folder to write in (a file in its place, a read-only parent) or no lock file there.
        return writeProblemIn (settingsFile.getParentDirectory().getParentDirectory());
    }

} // namespace lumo::settings

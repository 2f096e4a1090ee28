#include "SharedSettingsFile.h"
#include "SettingsDocument.h"
#include "SettingsWriter.h"
#include "../common/InterProcessFileLock.h"
#include "../common/Platform.h"

#include <map>
#include <mutex>
#include <optional>

namespace lumo::settings
{
    namespace
    {
        constexpr int lockTimeoutMs = 2000;

        // File locks exclude other processes only; instances of this process queue here first.
        std::mutex& processWideSaveLock()
        {
            static std::mutex lock;
            return lock;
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

    bool withSettingsFileLocked (const juce::File& settingsFile, const std::function<bool()>& action)
    {
        const std::lock_guard<std::mutex> inProcess (processWideSaveLock());

        if (! settingsFile.getParentDirectory().createDirectory().wasOk())
            return false;

        const common::InterProcessFileLock betweenProcesses (lockFileFor (settingsFile), lockTimeoutMs);
        return betweenProcesses.isHeld() && action();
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

    SharedSettingsFile::~SharedSettingsFile()
    {
        SettingsWriter::detach (*this);
        saveChangedKeys();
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

    bool SharedSettingsFile::saveChangedKeys()
    {
        const std::lock_guard<std::mutex> oneSaveAtATime (saveLock);
        juce::StringPairArray values;
        juce::StringArray keys;
        {
            const juce::ScopedLock valuesLock (getLock());
            values = getAllProperties();
            keys = keysThatDiffer (values, lastSaved);
            keys.mergeArray (keysToWrite);
            keysToWrite.clear();
        }

        if (! keys.isEmpty() && ! mergeIntoFile (keys, values))
        {
            const juce::ScopedLock valuesLock (getLock());
            keysToWrite.mergeArray (keys);
            return false;
        }

        lastSaved = values;
        setNeedsToBeSaved (false);
        return true;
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

    bool SharedSettingsFile::mergeIntoFile (const juce::StringArray& changedKeys, const juce::StringPairArray& values)
    {
        return withSettingsFileLocked (settingsFile, [&]
            {
                auto document = SettingsDocument::read (settingsFile);

                // A file that does not read cannot be merged into: it stays, so do the values in memory.
                if (document.getContents() == SettingsDocument::Contents::unreadable)
                    return false;

                if (document.getContents() == SettingsDocument::Contents::damaged && ! setAside (settingsFile))
                    return false;

                for (const auto& key : changedKeys)
                    document.update (key, values);

                return document.writeOver (settingsFile); });
    }

} // namespace lumo::settings

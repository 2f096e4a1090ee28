#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <chrono>
#include <functional>
#include <mutex>

namespace lumo::settings
{
    /** Why a save left the file on disk as it was (its values stay in memory and are tried again). */
    enum class SaveProblem
    {
        none,
        lockHeld, ///< another program held the settings lock past its time limit
        notWritable, ///< a read-only folder or file, or access denied
        diskFull, ///< no room left on the disk
        unreadable ///< the file on disk cannot be read, so nothing may replace it
    };

    /** From now on, no wait for the settings lock (in this process or between processes) lasts
        past the deadline: a process that ends makes its last saves within one time limit in all. */
    void limitLockWaitsTo (std::chrono::steady_clock::time_point deadline);

    /** Runs action while this thread holds the lock that every LUMO instance, in this process or
        another of the same user, takes before it touches the settings file: a lock file beside it.
        False, without running action, when the lock could not be had within two seconds. */
    bool withSettingsFileLocked (const juce::File& settingsFile, const std::function<bool()>& action);

    /** The user's settings file as one instance sees it. Every LUMO instance, in this process or
        another, holds its own copy, read under the lock when it is created. A save writes to disk
        only the keys this instance changed: it re-reads the file under the lock, changes those
        keys, and replaces the file in one rename, so one instance never erases what another wrote
        and a crash leaves the old file or the new one, never half of one.

        A file that is not settings as LUMO writes them is set aside as "<name>.damaged" (then
        "<name>.damaged.2", ".3"…, the last five kept), bytes untouched, and the defaults apply; a file that cannot be read is left as it is, and a save
        then fails with the values kept in memory. The framework's own file is left empty (its
        getFile() names nothing): its reader must never see the file, and its save, which writes
        every value this instance holds, must never run. */
    class SharedSettingsFile : public juce::PropertiesFile
    {
    public:
        SharedSettingsFile (const juce::File& settingsFile, const Options& fileOptions);
        ~SharedSettingsFile() override;

        /** The file on disk these settings come from and go to. */
        const juce::File& getSettingsFile() const noexcept { return settingsFile; }

        /** Writes the keys changed since the last save (or since the file was read) into the file
            on disk. False when the file could not be written; the values stay in memory. */
        bool saveChangedKeys() { return save() == SaveProblem::none; }

        /** The same, saying why the file on disk was left as it was. */
        SaveProblem save();

        /** Sets one value and writes it into the file, with any other changed key, even when this
            instance already held that value: another instance may have written the file since. */
        bool writeValue (const juce::String& key, const juce::String& value);

        /** The same, but the file is written by the settings writer's thread: this returns at once,
            whatever holds the lock. The destructor writes what is still waiting. */
        void writeValueInBackground (const juce::String& key, const juce::String& value);

    private:
        void readFile();
        void setValueToWrite (const juce::String& key, const juce::String& value);
        SaveProblem mergeIntoFile (const juce::StringArray& changedKeys, const juce::StringPairArray& values);

        const juce::File settingsFile;

        // Saves come from the writer's thread and from this object's owner: one at a time.
        // lastSaved belongs to the save under way; keysToWrite is guarded by the values' lock.
        std::mutex saveLock;
        juce::StringPairArray lastSaved;
        juce::StringArray keysToWrite;
    };

} // namespace lumo::settings

#pragma once

#include <juce_core/juce_core.h>

namespace lumo::settings
{
    class SharedSettingsFile;
    enum class SaveProblem;

    /** Saves settings files on a thread of its own, so that a click never waits on the message
        thread for the lock another process may hold for two seconds.

        The contract, between the message thread (which changes a file's values in memory and asks
        for a save) and the writer thread (which saves):
        - requestSave never waits: it queues the file, once however often it is asked, and wakes
          the writer. A file whose save failed (the lock held, the file unreadable, a read-only
          folder, a full disk) is tried again a second later, and problemWith says why meanwhile.
        - A file is attached while it exists. detach takes it out of the queue, waits for a save
          of it under way (the writer holds `saving` while it saves), and after that the writer
          never touches it: the file then saves what is left itself, so nothing is lost.
        - The queue is guarded by one mutex, held only to change it, never during a save.
        - The thread runs while any file is attached and a save was asked for; the last detach
          ends it, on the thread that destroys the file, never while a library is being unloaded.
        - A file about to be read first has the saves due for it in this process made
          (saveWaitingSavesOf), on the reading thread: an instance made just after another changed
          a setting reads it, as it would have when saves were made at once. A save waiting to be
          tried again (the lock was held) is left to the writer.
        - A process that ends with files still attached has their queued saves made as its static
          objects are destroyed, all within the lock's time limit; one that fails then is said on
          standard error. */
    class SettingsWriter
    {
    public:
        static void attach (SharedSettingsFile& file);
        static void detach (SharedSettingsFile& file);
        static void requestSave (SharedSettingsFile& file);

        /** Makes now, on this thread, the saves due or under way for the file on disk that
            settingsFile names (any instance's); a save that fails is tried again later as ever. */
        static void saveWaitingSavesOf (const juce::File& settingsFile);

        /** Waits until no save is queued or under way but saves that failed and wait to be tried
            again (tests and tools). */
        static void waitUntilIdle();

        /** Why the last save of an instance's copy of settingsFile failed, while it waits to be
            tried again; none when every save so far was made. Any thread. */
        static SaveProblem problemWith (const juce::File& settingsFile);

        SettingsWriter() = delete;
    };

} // namespace lumo::settings

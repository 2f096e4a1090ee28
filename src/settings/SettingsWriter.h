#pragma once

#include <juce_core/juce_core.h>

namespace lumo::settings
{
    class SharedSettingsFile;

    /** Saves settings files on a thread of its own, so that a click never waits on the message
        thread for the lock another process may hold for two seconds.

        The contract, between the message thread (which changes a file's values in memory and asks
        for a save) and the writer thread (which saves):
        - requestSave never waits: it queues the file, once however often it is asked, and wakes
          the writer. A file whose save failed (the lock held, the file unreadable) is tried again
          a second later.
        - A file is attached while it exists. detach takes it out of the queue, waits for a save
          of it under way (the writer holds `saving` while it saves), and after that the writer
          never touches it: the file then saves what is left itself, so nothing is lost.
        - The queue is guarded by one mutex, held only to change it, never during a save.
        - The thread runs while any file is attached and a save was asked for; the last detach
          ends it, on the thread that destroys the file, never while a library is being unloaded.
        - A file about to be read first has the saves due for it in this process made
          (saveWaitingSavesOf), on the reading thread: an instance made just after another changed
          a setting reads it, as it would have when saves were made at once. A save waiting to be
          tried again (the lock was held) is left to the writer. */
    class SettingsWriter
    {
    public:
        static void attach (SharedSettingsFile& file);
        static void detach (SharedSettingsFile& file);
        static void requestSave (SharedSettingsFile& file);

        /** Makes now, on this thread, the saves due or under way for the file on disk that
            settingsFile names (any instance's); a save that fails is tried again later as ever. */
        static void saveWaitingSavesOf (const juce::File& settingsFile);

        /** Waits until no save is queued or under way (tests and tools). */
        static void waitUntilIdle();

        SettingsWriter() = delete;
    };

} // namespace lumo::settings

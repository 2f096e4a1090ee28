#pragma once

#include <juce_core/juce_core.h>

namespace lumo::common
{
    /** An exclusive lock between processes, held on a lock file that belongs to the user (beside
        the file it protects), so that another user's copy of LUMO can neither share nor block it.
        Threads of one process are not excluded from one another: callers queue on a mutex first.
        InterProcessFileLockPosix.cpp uses flock(), InterProcessFileLockWindows.cpp LockFileEx(). */
    class InterProcessFileLock
    {
    public:
        /** Tries for at most timeoutMs. isHeld() tells whether it got the lock; a lock file that
            cannot be opened or locked is a failure, never taken for a held lock. */
        InterProcessFileLock (const juce::File& lockFile, int timeoutMs);
        ~InterProcessFileLock();

        bool isHeld() const noexcept { return held; }

        /** Whether the lock file could be opened at all: when it was, a lock not held is one
            another process holds; when not, the folder refuses (read-only, access denied). */
        bool wasOpened() const noexcept { return handle != -1; }

    private:
        std::intptr_t handle = -1;
        bool held = false;

        JUCE_DECLARE_NON_COPYABLE (InterProcessFileLock)
    };

} // namespace lumo::common

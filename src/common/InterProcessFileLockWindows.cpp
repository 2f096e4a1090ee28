#include "InterProcessFileLock.h"

#include <windows.h>

namespace lumo::common
{
    namespace
    {
        bool isPast (juce::uint32 deadline) noexcept
        {
            return (int) (deadline - juce::Time::getMillisecondCounter()) <= 0;
        }

        /** An antivirus or a sync tool may hold the lock file for a moment without sharing it;
            that is waited out like a lock held by another instance. Access denied (a read-only
            folder, a file an administrator's run left behind) does not pass with time: it fails
            at once, and the values stay in memory, rather than hold up every instance created. */
        HANDLE openLockFile (const juce::File& lockFile, juce::uint32 deadline)
        {
            for (;;)
            {
                const auto file = ::CreateFileW (lockFile.getFullPathName().toWideCharPointer(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

                if (file != INVALID_HANDLE_VALUE)
                    return file;

                const auto error = ::GetLastError();
                if (error != ERROR_SHARING_VIOLATION || isPast (deadline))
                    return INVALID_HANDLE_VALUE;

                juce::Thread::sleep (5);
            }
        }
    }

    InterProcessFileLock::InterProcessFileLock (const juce::File& lockFile, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
        const auto file = openLockFile (lockFile, deadline);

        if (file == INVALID_HANDLE_VALUE)
            return;

        handle = reinterpret_cast<std::intptr_t> (file);

        for (;;)
        {
            OVERLAPPED wholeFile {};

            if (::LockFileEx (file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &wholeFile))
            {
                held = true;
                return;
            }

            if (::GetLastError() != ERROR_LOCK_VIOLATION || isPast (deadline))
                return;

            juce::Thread::sleep (5);
        }
    }

    InterProcessFileLock::~InterProcessFileLock()
    {
        if (handle == -1)
            return;

        const auto file = reinterpret_cast<HANDLE> (handle);

        // Windows frees a lock left at close only when it gets round to it, so the next instance
        // could still find it taken: it is given back here first.
        if (held)
        {
            OVERLAPPED wholeFile {};
            ::UnlockFileEx (file, 0, 1, 0, &wholeFile);
        }

        ::CloseHandle (file);
    }

} // namespace lumo::common

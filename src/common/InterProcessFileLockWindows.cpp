#include "InterProcessFileLock.h"

#include <windows.h>

namespace lumo::common
{
    InterProcessFileLock::InterProcessFileLock (const juce::File& lockFile, int timeoutMs)
    {
        const auto file = ::CreateFileW (lockFile.getFullPathName().toWideCharPointer(), GENERIC_READ | GENERIC_WRITE,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

        if (file == INVALID_HANDLE_VALUE)
            return;

        handle = reinterpret_cast<std::intptr_t> (file);
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

        for (;;)
        {
            OVERLAPPED wholeFile {};

            if (::LockFileEx (file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &wholeFile))
            {
                held = true;
                return;
            }

            if (::GetLastError() != ERROR_LOCK_VIOLATION || (int) (deadline - juce::Time::getMillisecondCounter()) <= 0)
                return;

            juce::Thread::sleep (5);
        }
    }

    InterProcessFileLock::~InterProcessFileLock()
    {
        if (handle != -1)
            ::CloseHandle (reinterpret_cast<HANDLE> (handle)); // releases the lock with the handle
    }

} // namespace lumo::common

#include "Platform.h"

#include <windows.h>

namespace lumo::common::platform
{
    namespace
    {
        /** Another program (an antivirus, a backup or sync tool) may hold a file for a moment
            without sharing it: what meets that tries again for about this long. */
        constexpr juce::uint32 momentaryHoldMs = 1000;

        bool isMomentaryHold (DWORD error) noexcept
        {
            return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
        }

        bool isPast (juce::uint32 deadline) noexcept
        {
            return (int) (deadline - juce::Time::getMillisecondCounter()) <= 0;
        }

        /** Closes a handle when it goes out of scope. */
        struct Handle
        {
            HANDLE value;
            ~Handle()
            {
                if (value != INVALID_HANDLE_VALUE)
                    ::CloseHandle (value);
            }
        };

        HANDLE openForSharedReading (const juce::File& file, DWORD& error)
        {
            const auto deadline = juce::Time::getMillisecondCounter() + momentaryHoldMs;

            for (;;)
            {
                // Sharing delete too: a save by another instance may rename over the file meanwhile.
                const auto handle = ::CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                error = ::GetLastError();

                // A folder in the file's place also answers "access denied": no use waiting then.
                if (handle != INVALID_HANDLE_VALUE || error != ERROR_SHARING_VIOLATION || isPast (deadline))
                    return handle;

                ::Sleep (10);
            }
        }
    }

    juce::File userSettingsFolder()
    {
        // CSIDL_APPDATA: the roaming application-data folder.
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    }

    juce::String userLanguage()
    {
        const auto language = juce::SystemStats::getUserLanguage().toLowerCase();
        return language.isNotEmpty() ? language : "en";
    }

    juce::String displayLanguage()
    {
        const auto language = juce::SystemStats::getDisplayLanguage().toLowerCase();
        return language.isNotEmpty() ? language : "en";
    }

    SmallFileRead readSmallFile (const juce::File& file, std::size_t maximumSize, juce::MemoryBlock& bytes)
    {
        bytes.reset();

        DWORD error = 0;
        const Handle handle { openForSharedReading (file, error) };

        if (handle.value == INVALID_HANDLE_VALUE)
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? SmallFileRead::missing : SmallFileRead::unreadable;

        LARGE_INTEGER size {};
        if (::GetFileType (handle.value) != FILE_TYPE_DISK || ! ::GetFileSizeEx (handle.value, &size))
            return SmallFileRead::unreadable;

        if ((std::uint64_t) size.QuadPart > maximumSize)
            return SmallFileRead::tooLarge;

        juce::MemoryOutputStream contents (bytes, false);
        char chunk[8192];

        for (;;)
        {
            DWORD count = 0;

            if (! ::ReadFile (handle.value, chunk, (DWORD) sizeof (chunk), &count, nullptr))
                return SmallFileRead::unreadable;

            if (count == 0)
                return SmallFileRead::read;

            contents.write (chunk, (size_t) count);

            if (contents.getDataSize() > maximumSize) // it grew while being read
                return SmallFileRead::tooLarge;
        }
    }

    bool replaceFile (const juce::File& replacement, const juce::File& target)
    {
        // One rename that replaces the target: ReplaceFileW instead can fail half-way with the
        // target renamed away and nothing in its place.
        const auto deadline = juce::Time::getMillisecondCounter() + momentaryHoldMs;

        for (;;)
        {
            if (::MoveFileExW (replacement.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return true;

            if (! isMomentaryHold (::GetLastError()) || isPast (deadline))
                return false;

            ::Sleep (10);
        }
    }
} // namespace lumo::common::platform

#pragma once

#include <juce_core/juce_core.h>

namespace lumo::common
{
    /** What LUMO asks of the operating system beyond JUCE, behind one small interface:
        PlatformWindows.cpp speaks to Windows, PlatformPosix.cpp to Linux and other POSIX systems. */
    namespace platform
    {
        /** The per-user folder that holds application settings: the roaming application-data
            folder on Windows (%APPDATA%, its shell folder when that is unset), $XDG_CONFIG_HOME
            (default ~/.config) elsewhere. */
        juce::File userSettingsFolder();

        /** Whether the framework's Direct2D drawing can show this process's windows: a graphics
            adapter of its own (not Windows' software one), Direct3D 11, a Direct2D device and
            DirectComposition, each made once as the framework makes them. When it cannot, why in
            a few words ("DirectComposition unavailable", "remote session"); never on other systems,
            whose windows have one way to draw. Found once, then remembered. */
        bool direct2DCanDraw (juce::String& whyNot);

        /** ISO 639 language of the user's locale, lower case; "en" when the system cannot tell. */
        juce::String userLanguage();

        /** First of the user's preferred interface languages, lower case; "en" when there is none. */
        juce::String displayLanguage();

        /** What reading a small file found. */
        enum class SmallFileRead
        {
            missing, ///< nothing at that path (or a folder on the way is missing)
            read, ///< the whole file is in the bytes
            tooLarge, ///< a regular file larger than the limit; nothing read
            unreadable ///< it exists but could not be read: no permission, held by another
                       ///< program, or not a regular file (a folder, a pipe, a device)
        };

        /** Reads the whole of a regular file of at most maximumSize bytes. It never waits on what
            is not a regular file (opening a named pipe for reading would wait for a writer) and
            never stops another program from reading, replacing or deleting the file meanwhile. */
        SmallFileRead readSmallFile (const juce::File& file, std::size_t maximumSize, juce::MemoryBlock& bytes);

        /** Puts replacement in target's place in one step, replacing target if it exists, and
            returns once that is on the disk: a reader sees the old file or the new one, and a
            crash never leaves target missing or half written. Both lie in one folder. */
        bool replaceFile (const juce::File& replacement, const juce::File& target);

        /** Whether the process is ending with its other threads already gone, as on Windows when
            a library's static objects are destroyed as the process exits (under the loader lock:
            waiting for a thread then never returns). Never so elsewhere: static objects are
            destroyed with every thread still running. */
        bool otherThreadsHaveEnded();
    }

} // namespace lumo::common

#include "Platform.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo::common
{
    namespace
    {
        juce::String environment (const char* name)
        {
            return juce::SystemStats::getEnvironmentVariable (name, {});
        }

        /** Closes a descriptor when it goes out of scope. */
        struct Descriptor
        {
            int value;
            ~Descriptor()
            {
                if (value >= 0)
                    ::close (value);
            }
        };

        /** "fr_CA.UTF-8@euro" -> "fr"; "C" and "POSIX" name no language. */
        juce::String languageOfLocaleName (const juce::String& locale)
        {
            auto language = locale.upToFirstOccurrenceOf ("_", false, false)
                                .upToFirstOccurrenceOf (".", false, false)
                                .upToFirstOccurrenceOf ("@", false, false)
                                .trim()
                                .toLowerCase();

            if (language == "c" || language == "posix")
                return {};

            return language;
        }
    }

    namespace platform
    {
        juce::File userSettingsFolder()
        {
            const auto xdg = environment ("XDG_CONFIG_HOME");

            if (juce::File::isAbsolutePath (xdg))
                return juce::File (xdg);

            return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
        }

        bool direct2DCanDraw (juce::String& whyNot)
        {
            whyNot = "not Windows";
            return false;
        }

        juce::String userLanguage()
        {
            // The locale that decides message language, in POSIX precedence.
            for (auto* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
            {
                const auto value = environment (name);

                if (value.isNotEmpty())
                {
                    const auto language = languageOfLocaleName (value);
                    return language.isNotEmpty() ? language : "en";
                }
            }

            return "en";
        }

        juce::String displayLanguage()
        {
            // GNU's LANGUAGE is the user's ordered list of preferred interface languages.
            const auto first = languageOfLocaleName (environment ("LANGUAGE").upToFirstOccurrenceOf (":", false, false));
            return first.isNotEmpty() ? first : "en";
        }

        SmallFileRead readSmallFile (const juce::File& file, std::size_t maximumSize, juce::MemoryBlock& bytes)
        {
            bytes.reset();

            // Without O_NONBLOCK, opening a named pipe put in the file's place would wait for a writer.
            const Descriptor descriptor { ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) };

            if (descriptor.value < 0)
                return errno == ENOENT || errno == ENOTDIR ? SmallFileRead::missing : SmallFileRead::unreadable;

            struct stat status
            {};
            if (::fstat (descriptor.value, &status) != 0 || ! S_ISREG (status.st_mode))
                return SmallFileRead::unreadable;

            if ((std::uint64_t) status.st_size > maximumSize)
                return SmallFileRead::tooLarge;

            juce::MemoryOutputStream contents (bytes, false);
            char chunk[8192];

            for (;;)
            {
                const auto count = ::read (descriptor.value, chunk, sizeof (chunk));

                if (count == 0)
                    return SmallFileRead::read;

                if (count < 0 && errno == EINTR)
                    continue;

                if (count < 0)
                    return SmallFileRead::unreadable;

                contents.write (chunk, (size_t) count);

                if (contents.getDataSize() > maximumSize) // it grew while being read
                    return SmallFileRead::tooLarge;
            }
        }

        bool replaceFile (const juce::File& replacement, const juce::File& target)
        {
            if (::rename (replacement.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
                return false;

            // The new name is on the disk once the folder itself is.
            const Descriptor folder { ::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) };
            if (folder.value >= 0)
                ::fsync (folder.value);

            return true;
        }

        bool otherThreadsHaveEnded() { return false; }
    }

} // namespace lumo::common

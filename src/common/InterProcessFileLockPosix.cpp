#include "InterProcessFileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lumo::common
{
    InterProcessFileLock::InterProcessFileLock (const juce::File& lockFile, int timeoutMs)
    {
        const auto descriptor = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

        if (descriptor < 0)
            return;

        handle = descriptor;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

        for (;;)
        {
            if (::flock (descriptor, LOCK_EX | LOCK_NB) == 0)
            {
                held = true;
                return;
            }

            if (errno != EWOULDBLOCK && errno != EINTR)
                return;

            if ((int) (deadline - juce::Time::getMillisecondCounter()) <= 0)
                return;

            juce::Thread::sleep (5);
        }
    }

    InterProcessFileLock::~InterProcessFileLock()
    {
        if (handle >= 0)
            ::close ((int) handle); // releases the lock with the descriptor
    }

} // namespace lumo::common

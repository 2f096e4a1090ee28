#include "SocketIo.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace lumo::server::socketio
{
    namespace
    {
#if defined(MSG_NOSIGNAL)
        constexpr int sendFlags = MSG_NOSIGNAL;
#else
        constexpr int sendFlags = 0; // Apple: SO_NOSIGPIPE is set on the socket instead
#endif

        void suppressSigPipe ([[maybe_unused]] int handle) noexcept
        {
#if defined(SO_NOSIGPIPE)
            int on = 1;
            ::setsockopt (handle, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof (on));
#endif
        }
    }

    int sendOnce (int handle, const void* bytes, int length, bool& wouldBlock) noexcept
    {
        suppressSigPipe (handle);

        for (;;)
        {
            const auto sent = ::send (handle, bytes, (size_t) length, sendFlags);

            if (sent >= 0)
            {
                wouldBlock = false;
                return (int) sent;
            }

            if (errno != EINTR)
            {
                wouldBlock = (errno == EAGAIN || errno == EWOULDBLOCK);
                return -1;
            }
        }
    }

    bool setSendTimeout (int handle, int milliseconds) noexcept
    {
        timeval timeout {};
        timeout.tv_sec = milliseconds / 1000;
        timeout.tv_usec = (milliseconds % 1000) * 1000;
        return ::setsockopt (handle, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof (timeout)) == 0;
    }

    bool setNonBlocking (int handle) noexcept
    {
        const auto flags = ::fcntl (handle, F_GETFL, 0);
        return flags >= 0 && ::fcntl (handle, F_SETFL, flags | O_NONBLOCK) == 0;
    }

    int waitUntilReadable (const int* handles, bool* ready, int count, int timeoutMs) noexcept
    {
        constexpr int maximumSockets = 16;

        if (count <= 0 || count > maximumSockets)
            return -1;

        pollfd descriptors[maximumSockets] {};

        for (int i = 0; i < count; ++i)
            descriptors[i] = { handles[i], POLLIN, 0 };

        const auto result = ::poll (descriptors, (nfds_t) count, timeoutMs);

        for (int i = 0; i < count; ++i)
            ready[i] = result > 0 && descriptors[i].revents != 0;

        return result < 0 && errno == EINTR ? 0 : result;
    }
} // namespace lumo::server::socketio

#include "SocketIo.h"

#include <winsock2.h>

namespace lumo::server::socketio
{
    // Winsock never raises signals; a closed peer makes send fail with WSAECONNRESET.
    int sendOnce (int handle, const void* bytes, int length, bool& wouldBlock) noexcept
    {
        const auto sent = ::send ((SOCKET) handle, static_cast<const char*> (bytes), length, 0);

        if (sent == SOCKET_ERROR)
        {
            wouldBlock = ::WSAGetLastError() == WSAEWOULDBLOCK;
            return -1;
        }

        wouldBlock = false;
        return sent;
    }

    // Winsock takes the send timeout as a DWORD of milliseconds.
    bool setSendTimeout (int handle, int milliseconds) noexcept
    {
        const DWORD timeout = (DWORD) milliseconds;
        return ::setsockopt ((SOCKET) handle, SOL_SOCKET, SO_SNDTIMEO,
                   reinterpret_cast<const char*> (&timeout), sizeof (timeout))
            == 0;
    }

    bool setNonBlocking (int handle) noexcept
    {
        u_long on = 1;
        return ::ioctlsocket ((SOCKET) handle, static_cast<long> (FIONBIO), &on) == 0;
    }

    int waitUntilReadable (const int* handles, bool* ready, int count, int timeoutMs) noexcept
    {
        constexpr int maximumSockets = 16;

        if (count <= 0 || count > maximumSockets)
            return -1;

        WSAPOLLFD descriptors[maximumSockets] {};

        for (int i = 0; i < count; ++i)
        {
            descriptors[i].fd = (SOCKET) handles[i];
            descriptors[i].events = POLLRDNORM;
        }

        const auto result = ::WSAPoll (descriptors, (ULONG) count, timeoutMs);

        for (int i = 0; i < count; ++i)
            ready[i] = result > 0 && descriptors[i].revents != 0;

        return result == SOCKET_ERROR ? -1 : result;
    }
} // namespace lumo::server::socketio

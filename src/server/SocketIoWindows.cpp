#include "SocketIo.h"

#include <winsock2.h>

namespace socketio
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
                             reinterpret_cast<const char*> (&timeout), sizeof (timeout)) == 0;
    }

    bool setNonBlocking (int handle) noexcept
    {
        u_long on = 1;
        return ::ioctlsocket ((SOCKET) handle, static_cast<long> (FIONBIO), &on) == 0;
    }
}

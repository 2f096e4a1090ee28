#include "SocketIo.h"

#include <winsock2.h>
#include <mstcpip.h>
#include <windows.h>

#include <algorithm>

namespace lumo::server::socketio
{
    namespace
    {
        constexpr int smallestBufferBytes = 65536;

        // Long enough for a listener on 127.0.0.1 to take the connection (its system does it,
        // the program need not run), short enough for a start that probes ten ports.
        constexpr int probeTimeoutMs = 100;

        // Sockets are used before any of JUCE's, which would start Winsock otherwise. Started
        // once for the process and never stopped, as JUCE does.
        void startWinsock() noexcept
        {
            static const bool started = []
            {
                WSADATA data {};
                return ::WSAStartup (MAKEWORD (2, 2), &data) == 0;
            }();
            (void) started;
        }

        // Not inherited by the programs the host starts: one holding the listener would keep
        // the port after LUMO let it go.
        SOCKET newTcpSocket() noexcept
        {
            startWinsock();
            return ::WSASocketW (AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
        }

        void setOption (SOCKET handle, int level, int option, int value) noexcept
        {
            ::setsockopt (handle, level, option, reinterpret_cast<const char*> (&value), sizeof (value));
        }

        void raiseBufferToAtLeast (SOCKET handle, int option) noexcept
        {
            int size = 0;
            int length = sizeof (size);
            ::getsockopt (handle, SOL_SOCKET, option, reinterpret_cast<char*> (&size), &length);
            setOption (handle, SOL_SOCKET, option, std::max (size, smallestBufferBytes));
        }

        sockaddr_in loopbackAddress (int port) noexcept
        {
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = ::htons ((u_short) port);
            address.sin_addr.s_addr = ::htonl (INADDR_LOOPBACK);
            return address;
        }

        bool sameAddress (const sockaddr_in& a, const sockaddr_in& b) noexcept
        {
            return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
        }

        // Windows lets a bind on 127.0.0.1 stand beside another program's listener on every
        // address with the same port, and then hands LUMO that program's loopback traffic. Such a
        // listener answers a connection to 127.0.0.1 on the port: that port counts as busy.
        bool someoneListensOn (int port) noexcept
        {
            const auto probe = newTcpSocket();

            if (probe == INVALID_SOCKET)
                return false;

            // A refused connection to a loopback port is otherwise reported only after Windows
            // has retried it for about a second; where it is not, the time-out bounds the wait.
            TCP_INITIAL_RTO_PARAMETERS noRetries { TCP_INITIAL_RTO_UNSPECIFIED_RTT, TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS };
            DWORD unused = 0;
            ::WSAIoctl (probe, SIO_TCP_INITIAL_RTO, &noRetries, sizeof (noRetries), nullptr, 0, &unused, nullptr, nullptr);

            setNonBlocking ((int) probe);
            const auto address = loopbackAddress (port);
            auto connected = ::connect (probe, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;

            if (! connected && ::WSAGetLastError() == WSAEWOULDBLOCK)
            {
                // select(), not WSAPoll(): older Windows 10 never reports a refused connection to
                // WSAPoll().
                fd_set writable, failed;
                FD_ZERO (&writable);
                FD_ZERO (&failed);
                FD_SET (probe, &writable);
                FD_SET (probe, &failed);
                timeval timeout { 0, probeTimeoutMs * 1000 };
                connected = ::select (0, nullptr, &writable, &failed, &timeout) > 0 && FD_ISSET (probe, &writable);
            }

            ::closesocket (probe);
            return connected;
        }

        // The client reset before it was taken, or nothing was waiting: nothing to retry.
        bool isClientGone (int error) noexcept
        {
            return error == WSAEWOULDBLOCK || error == WSAECONNRESET || error == WSAEINTR || error == WSAEINPROGRESS;
        }
    }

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

    int receiveOnce (int handle, void* bytes, int length, bool& wouldBlock) noexcept
    {
        const auto received = ::recv ((SOCKET) handle, static_cast<char*> (bytes), length, 0);

        if (received == SOCKET_ERROR)
        {
            wouldBlock = ::WSAGetLastError() == WSAEWOULDBLOCK;
            return -1;
        }

        wouldBlock = false;
        return received;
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

    bool canSendNow (int handle) noexcept
    {
        WSAPOLLFD descriptor {};
        descriptor.fd = (SOCKET) handle;
        descriptor.events = POLLWRNORM;
        return ::WSAPoll (&descriptor, 1, 0) == 1 && (descriptor.revents & POLLWRNORM) != 0
            && (descriptor.revents & (POLLERR | POLLNVAL)) == 0;
    }

    // Exclusive use: no other socket may bind the port beside the listener, even with address
    // reuse (which Windows would otherwise allow, leaving it undetermined who gets OBS's
    // connections). The option must be set before the bind.
    int listenOnLoopback (int port, ListenResult& result) noexcept
    {
        result = ListenResult::busy;

        if (someoneListensOn (port))
            return -1;

        const auto handle = newTcpSocket();

        if (handle == INVALID_SOCKET)
            return -1;

        setOption (handle, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
        const auto address = loopbackAddress (port);

        if (::bind (handle, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == SOCKET_ERROR)
        {
            // Ports in the ranges Windows keeps for itself (Hyper-V, WSL) are refused this way.
            result = ::WSAGetLastError() == WSAEACCES ? ListenResult::reserved : ListenResult::busy;
            ::closesocket (handle);
            return -1;
        }

        if (::listen (handle, SOMAXCONN) == SOCKET_ERROR || ! setNonBlocking ((int) handle))
        {
            ::closesocket (handle);
            return -1;
        }

        result = ListenResult::listening;
        return (int) handle;
    }

    int acceptConnection (int listener, AcceptResult& result) noexcept
    {
        const auto handle = ::accept ((SOCKET) listener, nullptr, nullptr);

        if (handle == INVALID_SOCKET)
        {
            result = isClientGone (::WSAGetLastError()) ? AcceptResult::nothingToTake : AcceptResult::failed;
            return -1;
        }

        ::SetHandleInformation ((HANDLE) handle, HANDLE_FLAG_INHERIT, 0);
        setNonBlocking ((int) handle);
        setOption (handle, IPPROTO_TCP, TCP_NODELAY, 1);
        raiseBufferToAtLeast (handle, SO_RCVBUF);
        raiseBufferToAtLeast (handle, SO_SNDBUF);
        result = AcceptResult::accepted;
        return (int) handle;
    }

    void closeGracefully (int handle) noexcept
    {
        if (handle >= 0)
            ::closesocket ((SOCKET) handle);
    }

    void closeAbortively (int handle) noexcept
    {
        if (handle < 0)
            return;

        const linger abort { 1, 0 };
        ::setsockopt ((SOCKET) handle, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*> (&abort), sizeof (abort));
        ::closesocket ((SOCKET) handle);
    }

    // WSAPoll() takes sockets only, so the pair is a TCP connection on 127.0.0.1. Its listener
    // has the port to itself and lives only while the connection is made; the connection kept
    // is the one whose peer is our own connecting socket, so another program that connects
    // first gets nothing, and nothing else can read what one end sends to the other.
    bool makePrivatePair (int& waiting, int& signalling) noexcept
    {
        constexpr int connectionsToSift = 8;

        const auto listener = newTcpSocket();
        const auto client = newTcpSocket();
        auto accepted = INVALID_SOCKET;

        if (listener != INVALID_SOCKET && client != INVALID_SOCKET)
        {
            setOption (listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
            auto address = loopbackAddress (0);
            int length = sizeof (address);
            sockaddr_in ours {};
            int oursLength = sizeof (ours);

            if (::bind (listener, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0
                && ::listen (listener, SOMAXCONN) == 0
                && ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) == 0
                && ::connect (client, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0
                && ::getsockname (client, reinterpret_cast<sockaddr*> (&ours), &oursLength) == 0)
            {
                // Ours is queued since connect() returned, so accept() does not wait for it.
                for (int i = 0; i < connectionsToSift && accepted == INVALID_SOCKET; ++i)
                {
                    sockaddr_in peer {};
                    int peerLength = sizeof (peer);
                    const auto candidate = ::accept (listener, reinterpret_cast<sockaddr*> (&peer), &peerLength);

                    if (candidate == INVALID_SOCKET)
                        break;

                    if (sameAddress (peer, ours))
                        accepted = candidate;
                    else
                        closeAbortively ((int) candidate);
                }
            }
        }

        if (listener != INVALID_SOCKET)
            ::closesocket (listener);

        if (accepted == INVALID_SOCKET)
        {
            if (client != INVALID_SOCKET)
                ::closesocket (client);
            return false;
        }

        ::SetHandleInformation ((HANDLE) accepted, HANDLE_FLAG_INHERIT, 0);
        setOption (client, IPPROTO_TCP, TCP_NODELAY, 1);
        setNonBlocking ((int) client);
        setNonBlocking ((int) accepted);
        waiting = (int) accepted;
        signalling = (int) client;
        return true;
    }
} // namespace lumo::server::socketio

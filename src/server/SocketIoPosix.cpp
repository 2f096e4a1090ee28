#include "SocketIo.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace lumo::server::socketio
{
    namespace
    {
#if defined(MSG_NOSIGNAL)
        constexpr int sendFlags = MSG_NOSIGNAL;
#else
        constexpr int sendFlags = 0; // Apple: SO_NOSIGPIPE is set on the socket instead
#endif

        constexpr int smallestBufferBytes = 65536;

        void suppressSigPipe ([[maybe_unused]] int handle) noexcept
        {
#if defined(SO_NOSIGPIPE)
            int on = 1;
            ::setsockopt (handle, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof (on));
#endif
        }

        void setOption (int handle, int level, int option, int value) noexcept
        {
            ::setsockopt (handle, level, option, &value, sizeof (value));
        }

        // A program the host starts must not inherit LUMO's sockets: one holding the listener
        // would keep the port after LUMO let it go, one holding the stream OBS's audio. They are
        // made close-on-exec as they are created: a host thread that forks between a creation and
        // a later fcntl() would hand them on.
#if defined(SOCK_CLOEXEC)
        constexpr int closedOnExec = SOCK_CLOEXEC;

        void keepFromChildren (int) noexcept {}

        int acceptClosedOnExec (int listener) noexcept
        {
            return ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
#else
        constexpr int closedOnExec = 0; // Apple: no such flag, the descriptor flag is set after

        void keepFromChildren (int handle) noexcept
        {
            ::fcntl (handle, F_SETFD, FD_CLOEXEC);
        }

        int acceptClosedOnExec (int listener) noexcept
        {
            return ::accept (listener, nullptr, nullptr);
        }
#endif

        void raiseBufferToAtLeast (int handle, int option) noexcept
        {
            int size = 0;
            socklen_t length = sizeof (size);
            ::getsockopt (handle, SOL_SOCKET, option, &size, &length);
            setOption (handle, SOL_SOCKET, option, std::max (size, smallestBufferBytes));
        }

        sockaddr_in loopbackAddress (int port) noexcept
        {
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons ((uint16_t) port);
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            return address;
        }

        // The client went between the listener's readiness and the accept: nothing to retry.
        bool isClientGone (int error) noexcept
        {
            return error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED || error == EPROTO;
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

    int receiveOnce (int handle, void* bytes, int length, bool& wouldBlock) noexcept
    {
        for (;;)
        {
            const auto received = ::recv (handle, bytes, (size_t) length, MSG_DONTWAIT);

            if (received >= 0)
            {
                wouldBlock = false;
                return (int) received;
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

    bool canSendNow (int handle) noexcept
    {
        pollfd descriptor { handle, POLLOUT, 0 };
        return ::poll (&descriptor, 1, 0) == 1 && (descriptor.revents & POLLOUT) != 0
            && (descriptor.revents & (POLLERR | POLLNVAL)) == 0;
    }

    // Address reuse here only lets a restart bind over the connections that the last run closed
    // (TIME_WAIT): these systems refuse a second listener on the port, and a bind on 127.0.0.1
    // beside a listener on every address, whatever the options.
    int listenOnLoopback (int port, ListenResult& result) noexcept
    {
        result = ListenResult::busy;
        const auto handle = ::socket (AF_INET, SOCK_STREAM | closedOnExec, 0);

        if (handle < 0)
            return -1;

        keepFromChildren (handle);
        setOption (handle, SOL_SOCKET, SO_REUSEADDR, 1);
        const auto address = loopbackAddress (port);

        if (::bind (handle, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
        {
            result = errno == EACCES ? ListenResult::reserved : ListenResult::busy;
            ::close (handle);
            return -1;
        }

        if (::listen (handle, SOMAXCONN) != 0 || ! setNonBlocking (handle))
        {
            ::close (handle);
            return -1;
        }

        result = ListenResult::listening;
        return handle;
    }

    int acceptConnection (int listener, AcceptResult& result) noexcept
    {
        for (;;)
        {
            const auto handle = acceptClosedOnExec (listener);

            if (handle >= 0)
            {
                keepFromChildren (handle);
                setNonBlocking (handle);
                suppressSigPipe (handle);
                setOption (handle, IPPROTO_TCP, TCP_NODELAY, 1);
                raiseBufferToAtLeast (handle, SO_RCVBUF);
                raiseBufferToAtLeast (handle, SO_SNDBUF);
                result = AcceptResult::accepted;
                return handle;
            }

            if (errno != EINTR)
            {
                result = isClientGone (errno) ? AcceptResult::nothingToTake : AcceptResult::failed;
                return -1;
            }
        }
    }

    void closeGracefully (int handle) noexcept
    {
        if (handle >= 0)
            ::close (handle);
    }

    void closeAbortively (int handle) noexcept
    {
        if (handle < 0)
            return;

        const linger abort { 1, 0 };
        ::setsockopt (handle, SOL_SOCKET, SO_LINGER, &abort, sizeof (abort));
        ::close (handle);
    }

    // A pair of local sockets: nameless, so no other process can reach or take it, and polled
    // like the connections. Written with send(), which never raises SIGPIPE, unlike a pipe's write.
    bool makePrivatePair (int& waiting, int& signalling) noexcept
    {
        int pair[2] = { -1, -1 };

        if (::socketpair (AF_UNIX, SOCK_STREAM | closedOnExec, 0, pair) != 0)
            return false;

        for (const auto handle : pair)
        {
            keepFromChildren (handle);
            setNonBlocking (handle);
            suppressSigPipe (handle);
        }

        waiting = pair[0];
        signalling = pair[1];
        return true;
    }
} // namespace lumo::server::socketio

#include "PortHolder.h"

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace
{
#if defined(_WIN32)
    using Native = SOCKET;
    int lastError() { return ::WSAGetLastError(); }
    void closeHandle (long long handle) { ::closesocket ((SOCKET) handle); }
    constexpr long long invalidHandle = (long long) INVALID_SOCKET;
#else
    using Native = int;
    int lastError() { return errno; }
    void closeHandle (long long handle) { ::close ((int) handle); }
    constexpr long long invalidHandle = -1;
#endif
}

PortHolder::PortHolder (const Options& options)
{
#if defined(_WIN32)
    WSADATA data {};
    ::WSAStartup (MAKEWORD (2, 2), &data);
#endif

    handle = (long long) ::socket (AF_INET, SOCK_STREAM, 0);

    if (handle == invalidHandle)
    {
        error = lastError();
        return;
    }

    if (options.reuseAddress)
    {
        const int on = 1;
        ::setsockopt ((Native) handle, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*> (&on), sizeof (on));
    }

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((unsigned short) options.port);
    address.sin_addr.s_addr = htonl (options.everyAddress ? INADDR_ANY : INADDR_LOOPBACK);

    listening = ::bind ((Native) handle, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0
        && ::listen ((Native) handle, 8) == 0;

    if (! listening)
        error = lastError();
}

PortHolder::~PortHolder()
{
    if (handle != invalidHandle)
        closeHandle (handle);
}

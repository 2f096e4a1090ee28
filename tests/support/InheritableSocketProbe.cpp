#include "InheritableSocketProbe.h"

#include <atomic>
#include <fcntl.h>
#include <sys/socket.h>

namespace
{
    std::atomic<int> openProbes { 0 };
    std::atomic<int> made { 0 };
    std::atomic<int> inheritable { 0 };

    int note (int descriptor)
    {
        if (descriptor >= 0 && openProbes.load() > 0)
        {
            ++made;
            if ((::fcntl (descriptor, F_GETFD) & FD_CLOEXEC) == 0)
                ++inheritable;
        }
        return descriptor;
    }
}

extern "C"
{
    int __real_socket (int, int, int);
    int __real_accept (int, sockaddr*, socklen_t*);
    int __real_accept4 (int, sockaddr*, socklen_t*, int);
    int __real_socketpair (int, int, int, int*);

    int __wrap_socket (int domain, int type, int protocol) { return note (__real_socket (domain, type, protocol)); }
    int __wrap_accept (int listener, sockaddr* address, socklen_t* length) { return note (__real_accept (listener, address, length)); }
    int __wrap_accept4 (int listener, sockaddr* address, socklen_t* length, int flags) { return note (__real_accept4 (listener, address, length, flags)); }

    int __wrap_socketpair (int domain, int type, int protocol, int* pair)
    {
        const auto result = __real_socketpair (domain, type, protocol, pair);
        if (result == 0)
        {
            note (pair[0]);
            note (pair[1]);
        }
        return result;
    }
}

InheritableSocketProbe::InheritableSocketProbe()
    : madeAtStart (made.load()),
      inheritableAtStart (inheritable.load())
{
    ++openProbes;
}

InheritableSocketProbe::~InheritableSocketProbe() { --openProbes; }

int InheritableSocketProbe::socketsMade() const { return made.load() - madeAtStart; }
int InheritableSocketProbe::inheritableWhenMade() const { return inheritable.load() - inheritableAtStart; }

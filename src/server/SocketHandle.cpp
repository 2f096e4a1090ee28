#include "SocketHandle.h"
#include "SocketIo.h"

#include <utility>

namespace lumo::server
{
    SocketHandle::SocketHandle (int rawHandle) noexcept
        : handle (rawHandle)
    {
    }

    SocketHandle::~SocketHandle() { close(); }

    SocketHandle::SocketHandle (SocketHandle&& other) noexcept
        : handle (std::exchange (other.handle, -1))
    {
    }

    SocketHandle& SocketHandle::operator= (SocketHandle&& other) noexcept
    {
        if (this != &other)
        {
            close();
            handle = std::exchange (other.handle, -1);
        }
        return *this;
    }

    void SocketHandle::close() noexcept
    {
        socketio::closeAbortively (std::exchange (handle, -1));
    }

    void SocketHandle::closeGracefully() noexcept
    {
        socketio::closeGracefully (std::exchange (handle, -1));
    }

} // namespace lumo::server

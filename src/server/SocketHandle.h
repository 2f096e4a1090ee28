#pragma once

namespace lumo::server
{
    /** Owns one raw socket of the server's: its listener, a connection, one end of a private pair.

        Left to itself it closes with a reset, not an orderly end: a connection the server lets go
        unanswered, a stream it ends and everything it still holds when it stops then leave nothing
        on the port. Windows keeps an exclusive port from a new listener while a connection
        accepted on it is still closing, which would cost a restarted server its port and OBS its
        address. Only a connection whose peer has closed first, after its answer, is closed in
        order (closeGracefully): that leaves nothing on the port either. */
    class SocketHandle
    {
    public:
        SocketHandle() noexcept = default;
        explicit SocketHandle (int rawHandle) noexcept;
        ~SocketHandle();

        SocketHandle (SocketHandle&& other) noexcept;
        SocketHandle& operator= (SocketHandle&& other) noexcept;
        SocketHandle (const SocketHandle&) = delete;
        SocketHandle& operator= (const SocketHandle&) = delete;

        int get() const noexcept { return handle; }
        bool isOpen() const noexcept { return handle >= 0; }

        /** Closes with a reset; nothing of the connection remains. */
        void close() noexcept;

        /** Closes in order: what was sent is still delivered. */
        void closeGracefully() noexcept;

    private:
        int handle = -1;
    };

} // namespace lumo::server

#pragma once

namespace lumo::server
{
    /** The socket calls the server makes, on raw handles: SocketIoPosix.cpp speaks to BSD
        sockets, SocketIoWindows.cpp to Winsock 2. The server owns its listener and connections
        itself (SocketHandle), since JUCE's listener cannot be given Windows' exclusive use of its
        port before it binds. */
    namespace socketio
    {
        /** What one run of sends achieved. */
        struct SendOutcome
        {
            int sent = 0;
            bool wouldBlock = false; // stopped because a non-blocking socket's buffer was full
        };

        /** One system send of up to length bytes. Returns the bytes taken, or 0 or less on failure,
            with wouldBlock telling a full buffer apart from a dead connection. A write to a closed
            peer never raises SIGPIPE. */
        int sendOnce (int handle, const void* bytes, int length, bool& wouldBlock) noexcept;

        /** One non-blocking receive of up to length bytes. Returns the bytes read, 0 when the peer
            has closed its side, or -1 on failure, with wouldBlock telling "nothing yet" apart. */
        int receiveOnce (int handle, void* bytes, int length, bool& wouldBlock) noexcept;

        /** Bounds how long a blocking send may wait (SO_SNDTIMEO). */
        bool setSendTimeout (int handle, int milliseconds) noexcept;

        /** Puts a socket into non-blocking mode. */
        bool setNonBlocking (int handle) noexcept;

        /** Waits at most timeoutMs until one of the sockets has something to read (or has failed, or
            its peer closed, which a read then reports). Sets ready[i] for each such socket; returns
            how many, 0 on time-out and -1 when the wait itself failed. */
        int waitUntilReadable (const int* handles, bool* ready, int count, int timeoutMs) noexcept;

        /** Whether a send would take bytes now: false while the buffer is full or the socket failed. */
        bool canSendNow (int handle) noexcept;

        /** Sends until everything went, or one send took nothing; reports why it stopped. */
        SendOutcome sendAvailable (int handle, const void* bytes, int length) noexcept;

        enum class ListenResult
        {
            listening,
            busy, // another socket has the port, or listens on every address with it
            reserved // the system refuses the port to programs (Windows' excluded ranges)
        };

        /** A non-blocking TCP listener on 127.0.0.1:port, or -1 with the reason in result. */
        int listenOnLoopback (int port, ListenResult& result) noexcept;

        enum class AcceptResult
        {
            accepted,
            nothingToTake, // the client left before it was taken, or nothing was waiting
            failed // the system is short of something (descriptors, buffers): try later
        };

        /** Takes the next pending connection, non-blocking, with TCP_NODELAY and send and receive
            buffers of at least 64 KiB; -1 when none was taken, with the reason in result. */
        int acceptConnection (int listener, AcceptResult& result) noexcept;

        /** Closes a socket the usual way: what was sent is still delivered, then the connection ends
            in order (and the side that closed first waits out TIME_WAIT). */
        void closeGracefully (int handle) noexcept;

        /** Closes a socket at once with a reset: unsent bytes are dropped and nothing of the
            connection remains on either side. */
        void closeAbortively (int handle) noexcept;

        /** Two connected sockets private to this process, non-blocking: a byte sent on signalling
            makes waiting readable. False when they could not be made. */
        bool makePrivatePair (int& waiting, int& signalling) noexcept;
    }

    /** Sends all bytes on a raw socket handle; returns how many went. Callers treat anything short
        of length as a failed write. 0 at once for a negative handle or a length below 1. */
    int sendAll (int handle, const void* bytes, int length) noexcept;

} // namespace lumo::server

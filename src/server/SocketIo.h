#pragma once

namespace lumo::server
{
    /** The few socket calls the server makes itself, on raw handles that JUCE's StreamingSocket
        owns. SocketIoPosix.cpp speaks to BSD sockets, SocketIoWindows.cpp to Winsock 2. */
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

        /** Bounds how long a blocking send may wait (SO_SNDTIMEO). */
        bool setSendTimeout (int handle, int milliseconds) noexcept;

        /** Puts a socket into non-blocking mode. */
        bool setNonBlocking (int handle) noexcept;

        /** Waits at most timeoutMs until one of the sockets has something to read (or has failed, or
            its peer closed, which a read then reports). Sets ready[i] for each such socket; returns
            how many, 0 on time-out and -1 when the wait itself failed. */
        int waitUntilReadable (const int* handles, bool* ready, int count, int timeoutMs) noexcept;

        /** Sends until everything went, or one send took nothing; reports why it stopped. */
        SendOutcome sendAvailable (int handle, const void* bytes, int length) noexcept;
    }

    /** Sends all bytes on a raw socket handle; returns how many went. Callers treat anything short
        of length as a failed write. 0 at once for a negative handle or a length below 1. */
    int sendAll (int handle, const void* bytes, int length) noexcept;

} // namespace lumo::server

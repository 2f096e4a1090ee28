#pragma once

#include "SocketHandle.h"

#include <juce_core/juce_core.h>

namespace lumo::server
{
    /** A handle the server thread can wait on alongside its sockets, made readable from another
        thread: it lets the server sleep and still stop at once.

        It is one end of a connected pair private to this process (a local socket pair, or on
        Windows, whose WSAPoll() takes sockets only, a loopback TCP connection checked to be our
        own): no other socket can bind to it or read what the other end sends, so no program can
        take the byte that a stop sends and leave the server asleep. Any thread may call signal();
        only the waiting thread calls clear(). */
    class WakeUpSignal
    {
    public:
        WakeUpSignal();

        /** The socket to wait on for reading, or -1 when none could be made (the caller then
            bounds its waits instead). */
        int getHandle() const noexcept;

        /** Makes the handle readable. */
        void signal() noexcept;

        /** Takes every pending signal, so the next wait sleeps again. */
        void clear() noexcept;

    private:
        SocketHandle waiting, signalling;

        JUCE_DECLARE_NON_COPYABLE (WakeUpSignal)
    };

} // namespace lumo::server

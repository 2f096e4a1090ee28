#pragma once

#include <juce_core/juce_core.h>

namespace lumo::server
{
    /** A handle the server thread can wait on alongside its sockets, made readable from another
        thread: it lets the server sleep without a time-out and still stop at once.

        It is a datagram socket on 127.0.0.1 that sends to itself, so the same poll() or WSAPoll()
        that watches the connections watches it too (Windows can poll sockets only, not pipes).
        Any thread may call signal(); only the waiting thread calls clear(). A datagram from
        elsewhere only costs one extra pass of the loop. */
    class WakeUpSignal
    {
    public:
        WakeUpSignal();

        /** The socket to wait on for reading, or -1 when none could be made (the caller then
            bounds its waits instead). */
        int getHandle() const noexcept;

        /** Makes the handle readable. */
        void signal();

        /** Takes every pending signal, so the next wait sleeps again. */
        void clear();

    private:
        juce::DatagramSocket socket;
        int port = -1;

        JUCE_DECLARE_NON_COPYABLE (WakeUpSignal)
    };

} // namespace lumo::server

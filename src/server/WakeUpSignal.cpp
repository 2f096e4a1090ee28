#include "WakeUpSignal.h"
#include "SocketIo.h"

namespace lumo::server
{
    WakeUpSignal::WakeUpSignal()
    {
        int waitingEnd = -1, signallingEnd = -1;

        if (socketio::makePrivatePair (waitingEnd, signallingEnd))
        {
            waiting = SocketHandle (waitingEnd);
            signalling = SocketHandle (signallingEnd);
        }
    }

    int WakeUpSignal::getHandle() const noexcept { return waiting.get(); }

    // A full buffer means the handle is readable already: the byte that did not fit is not needed.
    void WakeUpSignal::signal() noexcept
    {
        const char byte = 1;
        bool full = false;

        if (signalling.isOpen())
            socketio::sendOnce (signalling.get(), &byte, 1, full);
    }

    void WakeUpSignal::clear() noexcept
    {
        char bytes[64];
        bool nothingLeft = false;

        while (waiting.isOpen() && socketio::receiveOnce (waiting.get(), bytes, (int) sizeof (bytes), nothingLeft) > 0) {}
    }

} // namespace lumo::server

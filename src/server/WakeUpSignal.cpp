#include "WakeUpSignal.h"

namespace lumo::server
{
    WakeUpSignal::WakeUpSignal()
    {
        if (socket.bindToPort (0, "127.0.0.1"))
            port = socket.getBoundPort();
    }

    int WakeUpSignal::getHandle() const noexcept
    {
        return port > 0 ? socket.getRawSocketHandle() : -1;
    }

    void WakeUpSignal::signal()
    {
        if (port > 0)
        {
            const char byte = 1;
            socket.write ("127.0.0.1", port, &byte, 1);
        }
    }

    void WakeUpSignal::clear()
    {
        char bytes[64];

        while (port > 0 && socket.waitUntilReady (true, 0) == 1 && socket.read (bytes, (int) sizeof (bytes), false) > 0) {}
    }

} // namespace lumo::server

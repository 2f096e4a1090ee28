#include "SocketIo.h"

namespace lumo::server
{
    namespace socketio
    {
        SendOutcome sendAvailable (int handle, const void* bytes, int length) noexcept
        {
            SendOutcome outcome;

            if (handle < 0 || length <= 0)
                return outcome;

            const auto* next = static_cast<const char*> (bytes);

            while (outcome.sent < length)
            {
                const auto sent = sendOnce (handle, next + outcome.sent, length - outcome.sent, outcome.wouldBlock);

                if (sent <= 0)
                    break;

                outcome.sent += sent;
            }

            return outcome;
        }
    }

    int sendAll (int handle, const void* bytes, int length) noexcept
    {
        return socketio::sendAvailable (handle, bytes, length).sent;
    }

} // namespace lumo::server

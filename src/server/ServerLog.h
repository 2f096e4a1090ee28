#pragma once

namespace lumo::server
{
    /** The server's debug log: one French line per event on standard error, written only when the
        environment variable LUMO_DEBUG is exactly "1" (read once per process). A negative
        milliseconds value leaves the duration suffix off. */
    void serverLog (const char* message, int milliseconds = -1);

} // namespace lumo::server

#pragma once

/** The server's debug log: one French line per event on standard error, written only when the
    environment variable LUMO_DEBUG is exactly "1" (read once per process). A negative
    milliseconds value leaves the duration suffix off. */
void serverLog (const char* message, int milliseconds = -1);

/** Whether a LUMO_DEBUG value turns the log on. */
bool isServerLogValue (const char* value) noexcept;

#pragma once

/** A TCP listener of another program's, for the tests that check what LUMO shares its port
    with: bound to 127.0.0.1 or to every address, with or without address reuse. */
class PortHolder
{
public:
    struct Options
    {
        int port = 0;
        bool everyAddress = false; // 0.0.0.0 instead of 127.0.0.1
        bool reuseAddress = false; // SO_REUSEADDR before the bind
    };

    explicit PortHolder (const Options& options);
    ~PortHolder();

    PortHolder (const PortHolder&) = delete;
    PortHolder& operator= (const PortHolder&) = delete;

    bool isListening() const noexcept { return listening; }

    /** The system's error code when the bind or listen failed (errno, or WSAGetLastError()). */
    int getError() const noexcept { return error; }

private:
    long long handle = -1;
    bool listening = false;
    int error = 0;
};

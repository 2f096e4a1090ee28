#pragma once

#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

/** A plain blocking TCP client on 127.0.0.1 for tests, with explicit time limits: what a
    browser or a hostile program would do, byte by byte. */
class TestSocket
{
public:
    /** Connects at once; receiveBuffer > 0 shrinks the receive window before connecting. */
    explicit TestSocket (int port, int receiveBuffer = 0)
        : handle (::socket (AF_INET, SOCK_STREAM, 0))
    {
        if (receiveBuffer > 0)
            ::setsockopt (handle, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof (receiveBuffer));

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        connected = ::connect (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    }

    ~TestSocket() { close(); }

    TestSocket (const TestSocket&) = delete;
    TestSocket& operator= (const TestSocket&) = delete;

    bool isConnected() const { return connected; }

    bool send (const std::string& bytes)
    {
        return ::send (handle, bytes.data(), bytes.size(), MSG_NOSIGNAL) == (ssize_t) bytes.size();
    }

    /** Up to maximum bytes that arrive within timeoutMs; empty on time-out or end of stream
        (see isClosedByPeer). */
    std::string receiveSome (int timeoutMs, size_t maximum = 65536)
    {
        pollfd descriptor { handle, POLLIN, 0 };
        if (::poll (&descriptor, 1, timeoutMs) <= 0)
            return {};

        std::string bytes (maximum, '\0');
        const auto received = ::recv (handle, bytes.data(), maximum, 0);

        if (received <= 0)
        {
            closedByPeer = true;
            return {};
        }

        bytes.resize ((size_t) received);
        return bytes;
    }

    /** Exactly count bytes, unless the time runs out or the peer closes first. */
    std::string receiveExactly (size_t count, int timeoutMs)
    {
        std::string bytes;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (bytes.size() < count && ! closedByPeer)
        {
            const auto left = (int) (deadline - juce::Time::getMillisecondCounter());
            if (left <= 0)
                break;

            bytes += receiveSome (left, count - bytes.size());
        }

        return bytes;
    }

    /** One whole HTTP answer, as a browser reads it before it closes: the header block, then
        as many bytes as its Content-Length says. */
    std::string receiveResponse (int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        std::string bytes;

        const auto left = [&] { return (int) (deadline - juce::Time::getMillisecondCounter()); };

        while (bytes.find ("\r\n\r\n") == std::string::npos && ! closedByPeer && left() > 0)
            bytes += receiveSome (left());

        const auto headerEnd = bytes.find ("\r\n\r\n");
        const auto lengthAt = bytes.find ("Content-Length: ");
        if (headerEnd == std::string::npos || lengthAt == std::string::npos)
            return bytes;

        const auto total = headerEnd + 4 + (size_t) std::stoul (bytes.substr (lengthAt + 16));
        if (bytes.size() < total && left() > 0)
            bytes += receiveExactly (total - bytes.size(), left());

        return bytes;
    }

    /** Everything until the peer closes, or until timeoutMs passed without it closing. */
    std::string receiveUntilClosed (int timeoutMs)
    {
        std::string bytes;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! closedByPeer)
        {
            const auto left = (int) (deadline - juce::Time::getMillisecondCounter());
            if (left <= 0)
                break;

            bytes += receiveSome (left);
        }

        return bytes;
    }

    bool isClosedByPeer() const { return closedByPeer; }

    /** Closes at once with a reset, as a browser killed with its tab does: no orderly end. */
    void reset()
    {
        if (handle >= 0)
        {
            const linger abort { 1, 0 };
            ::setsockopt (handle, SOL_SOCKET, SO_LINGER, &abort, sizeof (abort));
        }
        close();
    }

    void close()
    {
        if (handle >= 0)
            ::close (handle);
        handle = -1;
    }

private:
    int handle = -1;
    bool connected = false;
    bool closedByPeer = false;
};

/** The request a browser sends for a path, with the given Host value and extra header lines. */
inline std::string httpGet (const std::string& target, const std::string& host, const std::string& extraLines = {})
{
    return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extraLines + "\r\n";
}

/** The response header that opens every audio stream; its token (16 hex digits, one for each
    stream) stands here as question marks. */
inline const std::string& streamResponseHeader()
{
    static const std::string text = "HTTP/1.1 200 OK\r\n"
                                    "Content-Type: application/octet-stream\r\n"
                                    "Cache-Control: no-store\r\n"
                                    "X-Content-Type-Options: nosniff\r\n"
                                    "X-Lumo-Stream: ????????????????\r\n"
                                    "Connection: close\r\n"
                                    "\r\n";
    return text;
}

/** The stream token in a stream's response header, or nothing when the header is not that. */
inline std::string streamTokenIn (const std::string& received)
{
    const auto& expected = streamResponseHeader();
    const auto at = expected.find ('?');
    if (received.size() < expected.size() || received.compare (0, at, expected, 0, at) != 0
        || received.compare (at + 16, expected.size() - at - 16, expected, at + 16, expected.size() - at - 16) != 0)
        return {};

    const auto token = received.substr (at, 16);
    return token.find_first_not_of ("0123456789abcdef") == std::string::npos ? token : std::string();
}

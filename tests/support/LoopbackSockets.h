#pragma once

#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

/** This process's IPv4 sockets as Linux's /proc lists them: what a program on the same machine
    can see of them and try to take. */
struct LoopbackSockets
{
    enum class Protocol
    {
        udp,
        tcp
    };

    /** Linux's TCP states, as /proc/net/tcp numbers them. */
    static constexpr int timeWait = 6;
    static constexpr int listening = 10;

    struct Entry
    {
        int localPort = 0;
        int remotePort = 0;
        int state = 0;
        bool onLoopback = false;
    };

    /** The sockets of one protocol that belong to this process. */
    static std::vector<Entry> ofThisProcess (Protocol protocol) { return listed (protocol, true); }

    /** Every TCP socket of the network namespace whose own end is on this port, with its state:
        a server's listener and its side of its connections, those it closed included (they
        belong to no process any more). */
    static std::vector<int> statesOnPort (int port)
    {
        std::vector<int> states;
        for (const auto& entry : listed (Protocol::tcp, false))
            if (entry.localPort == port)
                states.push_back (entry.state);
        return states;
    }

private:
    static std::vector<Entry> listed (Protocol protocol, bool onlyThisProcess)
    {
        const auto ours = socketInodes();
        std::vector<Entry> entries;
        juce::StringArray lines;
        lines.addLines (juce::File (protocol == Protocol::udp ? "/proc/net/udp" : "/proc/net/tcp").loadFileAsString());

        for (int i = 1; i < lines.size(); ++i)
        {
            juce::StringArray fields;
            fields.addTokens (lines[i].trim(), " ", "");
            fields.removeEmptyStrings();

            if (fields.size() < 10 || (onlyThisProcess && ours.count (fields[9].getLargeIntValue()) == 0))
                continue;

            Entry entry;
            entry.onLoopback = fields[1].upToFirstOccurrenceOf (":", false, false) == "0100007F";
            entry.localPort = fields[1].fromFirstOccurrenceOf (":", false, false).getHexValue32();
            entry.remotePort = fields[2].fromFirstOccurrenceOf (":", false, false).getHexValue32();
            entry.state = fields[3].getHexValue32();
            entries.push_back (entry);
        }

        return entries;
    }

    static std::set<juce::int64> socketInodes()
    {
        // Read with readdir: the links point at no file, so a file search would skip them.
        std::set<juce::int64> inodes;
        auto* folder = ::opendir ("/proc/self/fd");

        while (const auto* item = folder != nullptr ? ::readdir (folder) : nullptr)
        {
            char target[128] {};
            const auto path = "/proc/self/fd/" + std::string (item->d_name);
            const auto length = ::readlink (path.c_str(), target, sizeof (target) - 1);
            const auto text = juce::String (target, (size_t) juce::jmax ((ssize_t) 0, length));
            if (text.startsWith ("socket:["))
                inodes.insert (text.fromFirstOccurrenceOf ("[", false, false).getLargeIntValue());
        }

        if (folder != nullptr)
            ::closedir (folder);

        return inodes;
    }
};

/** What a hostile program of the same user does to every loopback address this process has
    besides LUMO's listener: binds a socket of its own with address reuse to each UDP port
    (Linux then hands the port's datagrams to the socket bound last) and connects to each
    other TCP listener. It holds them while it lives. */
class LoopbackThief
{
public:
    explicit LoopbackThief (int lumoPort)
    {
        for (const auto& entry : LoopbackSockets::ofThisProcess (LoopbackSockets::Protocol::udp))
            if (entry.onLoopback)
                take (SOCK_DGRAM, entry.localPort, true);

        for (const auto& entry : LoopbackSockets::ofThisProcess (LoopbackSockets::Protocol::tcp))
            if (entry.onLoopback && entry.state == LoopbackSockets::listening && entry.localPort != lumoPort)
                take (SOCK_STREAM, entry.localPort, false);
    }

    ~LoopbackThief()
    {
        for (const auto handle : handles)
            ::close (handle);
    }

    LoopbackThief (const LoopbackThief&) = delete;
    LoopbackThief& operator= (const LoopbackThief&) = delete;

    /** How many of this process's addresses it managed to bind or connect to. */
    int taken() const { return (int) handles.size(); }

private:
    void take (int type, int port, bool bindToIt)
    {
        const auto handle = ::socket (AF_INET, type, 0);
        const int on = 1;
        ::setsockopt (handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        const auto* raw = reinterpret_cast<sockaddr*> (&address);

        if ((bindToIt ? ::bind (handle, raw, sizeof (address)) : ::connect (handle, raw, sizeof (address))) == 0)
            handles.push_back (handle);
        else
            ::close (handle);
    }

    std::vector<int> handles;
};

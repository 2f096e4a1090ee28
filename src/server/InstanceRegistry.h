#pragma once

#include "AirWatch.h"
#include "PagePlayback.h"
#include "ServerProblem.h"
#include "../common/Export.h"

#include <juce_core/juce_core.h>

namespace lumo::server
{
    /** The servers of the LUMO instances alive in this process, in creation order. A host or
        tool that loaded the VST3 asks through the exported lumo_describe_servers where each
        instance serves OBS, or why it cannot: the VST3 interface has no way to carry that. */
    class InstanceRegistry
    {
    public:
        /** What one instance tells about its server. */
        struct Status
        {
            juce::String url; ///< the page's address, empty while no server listens
            ServerProblem problem;
            bool streaming = false;
            PagePlayback::View page;
            AirWatch::Summary air;
        };

        /** An instance in the list. getStatus is called under the registry's lock, from the
            thread of whoever asks: it may take the instance's own locks, never the registry's. */
        class Member
        {
        public:
            virtual ~Member() = default;
            virtual Status getStatus() const = 0;
        };

        static void add (const Member& member);
        static void remove (const Member& member);

        /** A JSON array with one object per instance: "port" (0 when not listening), "url",
            "problem" (null, or "code" as ServerProblem::nameOf names it and "port", the chosen port
            or 0), "streaming" and "page": how the page that holds the stream plays ("state":
            "none", "starting", "plays", "playsOffAir", "playsInBrowser", "playsNothing" or "frozen"; "delayMs"; "cuts" in the last
            ten minutes and "lastCutUnixMs"; "anotherPageAsks"). */
        static juce::String describeServers();
    };

    /** Copies describeServers() as UTF-8 with a terminating zero into buffer when it fits; returns
        the bytes needed, zero included. */
    LUMO_EXPORT int lumo_describe_servers (char* buffer, int capacity);

} // namespace lumo::server

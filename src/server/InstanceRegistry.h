#pragma once

#include <juce_core/juce_core.h>

namespace lumo::server
{
    class ServerHost;

    /** The server hosts of the LUMO instances alive in this process, in creation order. A host or tool that loaded the
        VST3 asks through the exported lumo_describe_servers where each instance serves OBS, or why
        it cannot: the VST3 interface has no way to carry that. */
    class InstanceRegistry
    {
    public:
        static void add (ServerHost& host);
        static void remove (ServerHost& host);

        /** A JSON array with one object per instance: "port" (0 when not listening), "url",
            "error", "streaming". */
        static juce::String describeServers();
    };

#if JUCE_WINDOWS
#define LUMO_EXPORT extern "C" __declspec(dllexport)
#else
#define LUMO_EXPORT extern "C" __attribute__ ((visibility ("default")))
#endif

    /** Copies describeServers() as UTF-8 with a terminating zero into buffer when it fits; returns
        the bytes needed, zero included. */
    LUMO_EXPORT int lumo_describe_servers (char* buffer, int capacity);

} // namespace lumo::server

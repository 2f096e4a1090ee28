#include "InstanceRegistry.h"
#include "ServerHost.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace lumo::server
{
    namespace
    {
        // Taken before any host's serverLock, never while holding one.
        std::mutex& registryLock()
        {
            static std::mutex lock;
            return lock;
        }

        std::vector<ServerHost*>& liveInstances()
        {
            static std::vector<ServerHost*> instances;
            return instances;
        }

        juce::var describe (const ServerHost& host)
        {
            const auto url = host.getUrl();
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("port", url.fromLastOccurrenceOf (":", false, false).getIntValue());
            entry->setProperty ("url", url);
            entry->setProperty ("error", host.getError());
            entry->setProperty ("streaming", host.isConnected());
            return juce::var (entry);
        }
    }

    void InstanceRegistry::add (ServerHost& host)
    {
        const std::lock_guard<std::mutex> lock (registryLock());
        liveInstances().push_back (&host);
    }

    void InstanceRegistry::remove (ServerHost& host)
    {
        const std::lock_guard<std::mutex> lock (registryLock());
        auto& instances = liveInstances();
        instances.erase (std::remove (instances.begin(), instances.end(), &host), instances.end());
    }

    juce::String InstanceRegistry::describeServers()
    {
        const std::lock_guard<std::mutex> lock (registryLock());
        juce::Array<juce::var> entries;

        for (const auto* host : liveInstances())
            entries.add (describe (*host));

        return juce::JSON::toString (juce::var (entries), true);
    }

    int lumo_describe_servers (char* buffer, int capacity)
    {
        const auto text = InstanceRegistry::describeServers();
        const auto needed = (int) text.getNumBytesAsUTF8() + 1;

        if (buffer != nullptr && capacity >= needed)
            std::memcpy (buffer, text.toRawUTF8(), (size_t) needed);

        return needed;
    }

} // namespace lumo::server

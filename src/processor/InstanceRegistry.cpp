#include "InstanceRegistry.h"
#include "LumoProcessor.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{
    // Taken before any processor's serverLock, never while holding one.
    std::mutex& registryLock()
    {
        static std::mutex lock;
        return lock;
    }

    std::vector<LumoProcessor*>& liveInstances()
    {
        static std::vector<LumoProcessor*> instances;
        return instances;
    }

    juce::var describe (const LumoProcessor& processor)
    {
        const auto url = processor.getObsUrl();
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("port", url.fromLastOccurrenceOf (":", false, false).getIntValue());
        entry->setProperty ("url", url);
        entry->setProperty ("error", processor.getServerError());
        entry->setProperty ("streaming", processor.isObsConnected());
        return juce::var (entry);
    }
}

void InstanceRegistry::add (LumoProcessor& processor)
{
    const std::lock_guard<std::mutex> lock (registryLock());
    liveInstances().push_back (&processor);
}

void InstanceRegistry::remove (LumoProcessor& processor)
{
    const std::lock_guard<std::mutex> lock (registryLock());
    auto& instances = liveInstances();
    instances.erase (std::remove (instances.begin(), instances.end(), &processor), instances.end());
}

juce::String InstanceRegistry::describeServers()
{
    const std::lock_guard<std::mutex> lock (registryLock());
    juce::Array<juce::var> entries;

    for (const auto* processor : liveInstances())
        entries.add (describe (*processor));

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

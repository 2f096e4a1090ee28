#include "InstanceRegistry.h"

#include <algorithm>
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

        std::vector<const InstanceRegistry::Member*>& liveInstances()
        {
            static std::vector<const InstanceRegistry::Member*> instances;
            return instances;
        }

        juce::var describe (const ServerProblem& problem)
        {
            if (! problem.isProblem())
                return {};

            auto* entry = new juce::DynamicObject();
            entry->setProperty ("code", ServerProblem::nameOf (problem.kind));
            entry->setProperty ("port", problem.port);
            return juce::var (entry);
        }

        const char* nameOf (PagePlayback::State state)
        {
            switch (state)
            {
                case PagePlayback::State::starting: return "starting";
                case PagePlayback::State::plays: return "plays";
                case PagePlayback::State::playsOffAir: return "playsOffAir";
                case PagePlayback::State::playsInBrowser: return "playsInBrowser";
                case PagePlayback::State::blocked: return "blocked";
                case PagePlayback::State::playsNothing: return "playsNothing";
                case PagePlayback::State::frozen: return "frozen";
                case PagePlayback::State::none: break;
            }
            return "none";
        }

        juce::var describe (const PagePlayback::View& page)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("state", nameOf (page.state));
            entry->setProperty ("delayMs", page.delayMs);
            entry->setProperty ("cuts", page.cuts);
            entry->setProperty ("lastCutUnixMs", page.lastCutUnixMs);
            entry->setProperty ("anotherPageAsks", page.anotherPageAsks);
            return juce::var (entry);
        }

        const char* nameOf (AirWatch::Air air)
        {
            using Air = AirWatch::Air;
            switch (air)
            {
                case Air::waiting: return "waiting";
                case Air::receiving: return "receiving";
                case Air::plays: return "plays";
                case Air::playsMuted: return "playsMuted";
                case Air::playsAgain: return "playsAgain";
                case Air::playsOffAir: return "playsOffAir";
                case Air::playsInBrowser: return "playsInBrowser";
                case Air::blocked: return "blocked";
                case Air::playsNothing: return "playsNothing";
                case Air::frozen: return "frozen";
                case Air::stopped: return "stopped";
                case Air::unavailable: return "unavailable";
            }
            return "waiting";
        }

        juce::var describe (const AirWatch::Summary& air)
        {
            static constexpr const char* tones[] { "idle", "good", "warning", "fault" };
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("state", nameOf (air.air));
            entry->setProperty ("tone", tones[(int) air.tone]);
            entry->setProperty ("stoppedAtUnixMs", air.stoppedAtUnixMs);
            entry->setProperty ("backSinceUnixMs", air.backSinceUnixMs);
            entry->setProperty ("playsWithoutRecentCut", air.playsWithoutRecentCut);
            return juce::var (entry);
        }

        juce::var describe (const InstanceRegistry::Status& status)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("port", status.url.fromLastOccurrenceOf (":", false, false).getIntValue());
            entry->setProperty ("url", status.url);
            entry->setProperty ("problem", describe (status.problem));
            entry->setProperty ("streaming", status.streaming);
            entry->setProperty ("page", describe (status.page));
            entry->setProperty ("air", describe (status.air));
            return juce::var (entry);
        }
    }

    void InstanceRegistry::add (const Member& member)
    {
        const std::lock_guard<std::mutex> lock (registryLock());
        liveInstances().push_back (&member);
    }

    void InstanceRegistry::remove (const Member& member)
    {
        const std::lock_guard<std::mutex> lock (registryLock());
        auto& instances = liveInstances();
        instances.erase (std::remove (instances.begin(), instances.end(), &member), instances.end());
    }

    juce::String InstanceRegistry::describeServers()
    {
        const std::lock_guard<std::mutex> lock (registryLock());
        juce::Array<juce::var> entries;

        for (const auto* member : liveInstances())
            entries.add (describe (member->getStatus()));

        return juce::JSON::toString (juce::var (entries), true);
    }

    int lumo_describe_servers (char* buffer, int capacity)
    {
        return common::copyReport (InstanceRegistry::describeServers(), buffer, capacity);
    }

} // namespace lumo::server

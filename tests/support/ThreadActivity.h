#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <vector>

/** This process's threads as Linux's /proc shows them: which ones exist, and how often one has
    gone to sleep and been woken. */
struct ThreadActivity
{
    static std::vector<int> threadIds()
    {
        std::vector<int> ids;
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            ids.push_back (task.getFileName().getIntValue());
        return ids;
    }

    /** The threads that exist now and were not among those listed before. */
    static std::vector<int> threadsStartedSince (const std::vector<int>& before)
    {
        std::vector<int> started;
        for (const auto id : threadIds())
            if (std::find (before.begin(), before.end(), id) == before.end())
                started.push_back (id);
        return started;
    }

    /** Voluntary context switches: each is one sleep, so one wake-up after it. */
    static long wakeUpsOf (int threadId)
    {
        const auto status = juce::File ("/proc/self/task/" + juce::String (threadId) + "/status").loadFileAsString();
        return status.fromFirstOccurrenceOf ("voluntary_ctxt_switches:", false, false).getLargeIntValue();
    }
};

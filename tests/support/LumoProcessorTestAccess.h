#pragma once

#include "processor/LumoProcessor.h"

/** What tests reach inside the processor: the gate of the ring and its lock. */
struct LumoProcessorTestAccess
{
    static void setServerRunning (LumoProcessor& processor, bool running) { processor.serverRunning = running; }
    static std::mutex& ringLock (LumoProcessor& processor) { return processor.ringLock; }
};

#pragma once

#include "dsp/MixEngine.h"

/** What tests reach inside the mix engine: the lock a ring reader holds. */
struct MixEngineTestAccess
{
    static std::mutex& ringLock (lumo::dsp::MixEngine& engine) { return engine.ringLock; }
};

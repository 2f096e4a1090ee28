// Bytes a host hands to setStateInformation: a damaged project, another plug-in's state, or
// anything at all.
#include "FuzzTarget.h"
#include "plugin/LumoProcessor.h"
#include "support/TemporarySettingsHome.h"

#include <juce_events/juce_events.h>

#include <cstdint>

using namespace lumo::plugin;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // Kept for the whole run and never destroyed: libFuzzer ends the process with exit().
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static auto* home = new TemporarySettingsHome();
    static auto* processor = new LumoProcessor();
    (void) juce;
    (void) home;

    processor->setStateInformation (data, (int) size);

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    return 0;
}

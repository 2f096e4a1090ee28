#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

// What a host or tool that loaded the VST3 may look up by name in the plug-in's library: the
// VST3 interface has no way to carry what these tell.
#if defined(_WIN32)
#define LUMO_EXPORT extern "C" __declspec(dllexport)
#else
#define LUMO_EXPORT extern "C" __attribute__ ((visibility ("default")))
#endif

namespace lumo::common
{
    /** How every lumo_describe_* entry hands its text over: copied as UTF-8 with a terminating zero
        into buffer when it fits; returns the bytes needed, zero included, so that a caller can
        ask again with room enough. */
    inline int copyReport (const juce::String& text, char* buffer, int capacity)
    {
        const auto needed = (int) text.getNumBytesAsUTF8() + 1;
        if (buffer != nullptr && capacity >= needed)
            std::memcpy (buffer, text.toRawUTF8(), (size_t) needed);
        return needed;
    }
}

#pragma once

#include <array>

namespace lumo::dsp
{
    /** The six parameters, each declared once: the parameter layout, the mix, MIDI control and
        the tests all read them from here. */
    namespace params
    {
        /** A level in decibels. Below floorDb the mix treats it as silent, and its text reads "-∞". */
        struct Level
        {
            const char* id;
            const char* name;
            float minimumDb, maximumDb, stepDb, defaultDb;
            float floorDb;
        };

        /** An on/off function, off by default. */
        struct Switch
        {
            const char* id;
            const char* name;
        };

        inline constexpr Level programme { "program", "Program", -20.0f, 20.0f, 0.1f, 0.0f, -1000.0f };
        inline constexpr Level mic { "mic", "Talkback mic", -20.0f, 20.0f, 0.1f, 0.0f, -1000.0f };
        inline constexpr Level tbdim { "tbdim", "Dim while talking", -60.0f, 0.0f, 0.5f, -15.0f, -59.9f };
        inline constexpr Switch talkback { "talkback", "Talkback" };
        inline constexpr Level master { "master", "Master", -100.0f, 10.0f, 0.0f, 0.0f, -99.0f }; // the fader law, no step
        inline constexpr Switch mute { "mute", "Mute" };

        /** The IDs in the order in which the six functions are always listed. */
        inline constexpr std::array<const char*, 6> ids { programme.id, mic.id, tbdim.id, talkback.id, master.id, mute.id };
    }

} // namespace lumo::dsp

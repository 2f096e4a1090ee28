#pragma once

#include "../dsp/ParameterTable.h"

#include <array>

namespace lumo::midi
{
    /** The functions a MIDI controller can drive, by index: the six parameters, then the reset of
        the loudness figures, an action with no parameter, then the OBS light, which only goes out
        to the controller (lit while OBS plays on air with no cut in the last minute) and moves
        nothing. The index also decides precedence when two functions share a mapping (lowest
        first). */
    namespace midicontrol
    {
        enum : int
        {
            programme,
            mic,
            tbdim,
            talkback,
            master,
            mute,
            loudnessReset,
            obsLight,
            count
        };

        constexpr int parameterCount = loudnessReset;

        /** The parameter ID of each parameter's function, in index order. */
        inline constexpr const auto& parameterIds = dsp::params::ids;
        static_assert (parameterIds.size() == parameterCount);

        /** The name each function's mapping is stored under: its parameter ID, or the action's. */
        inline constexpr std::array<const char*, count> functionIds { parameterIds[0], parameterIds[1], parameterIds[2],
            parameterIds[3], parameterIds[4], parameterIds[5], "loudnessReset", "obsLight" };

        constexpr bool isParameter (int control) noexcept { return control >= 0 && control < parameterCount; }
        constexpr bool isContinuous (int control) noexcept { return isParameter (control) && control != talkback && control != mute; }

        /** Whether its state goes back to the controller: the parameters' and the OBS light's. */
        constexpr bool hasFeedback (int control) noexcept { return isParameter (control) || control == obsLight; }
    }

    /** One MIDI source as a 32-bit code: kind in bits 16..23 (1 control change, 2 note), channel
        1..16 in bits 8..15, controller or note number in bits 0..7. Negative: no mapping. */
    namespace midimapping
    {
        constexpr int none = -1;
        constexpr int controlChange = 1;
        constexpr int note = 2;

        constexpr int make (int kind, int channel, int number) noexcept { return (kind << 16) | (channel << 8) | number; }
        constexpr int kindOf (int mapping) noexcept { return (mapping >> 16) & 0xff; }
        constexpr int channelOf (int mapping) noexcept { return (mapping >> 8) & 0xff; }
        constexpr int numberOf (int mapping) noexcept { return mapping & 0xff; }

        /** Whether a code names a real source: a known kind, a channel 1..16, a number 0..127 and no
            other bit. A settings file edited by hand may hold anything. */
        constexpr bool isValid (int mapping) noexcept
        {
            return mapping >= 0 && (mapping >> 24) == 0
                && (kindOf (mapping) == controlChange || kindOf (mapping) == note)
                && channelOf (mapping) >= 1 && channelOf (mapping) <= 16
                && numberOf (mapping) <= 127;
        }

        /** A stored code as a mapping: anything that is not a real source means none. */
        constexpr int sanitised (int mapping) noexcept { return isValid (mapping) ? mapping : none; }
    }

} // namespace lumo::midi

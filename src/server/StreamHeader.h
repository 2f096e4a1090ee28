#pragma once

#include <array>
#include <cstdint>

namespace lumo::server
{
    /** The 16 bytes that open every audio stream, little-endian: "MXL1", the sample rate in Hz
        rounded half away from zero, 2 channels, and a reserved 0. Interleaved 32-bit float stereo
        frames follow. */
    std::array<std::uint8_t, 16> makeStreamHeader (double sampleRate) noexcept;

    /** The rate as the header carries it. */
    std::int32_t roundStreamRate (double sampleRate) noexcept;

} // namespace lumo::server

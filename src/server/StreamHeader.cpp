#include "StreamHeader.h"

#include <cmath>
#include <limits>

namespace lumo::server
{
    namespace
    {
        void putLittleEndian (std::uint8_t* destination, std::uint32_t value) noexcept
        {
            for (int i = 0; i < 4; ++i)
                destination[i] = (std::uint8_t) (value >> (8 * i));
        }
    }

    std::int32_t roundStreamRate (double sampleRate) noexcept
    {
        if (! (sampleRate > 0.0))
            return 0;

        const auto rounded = std::round (sampleRate); // halves away from zero
        return rounded >= (double) std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                                            : (std::int32_t) rounded;
    }

    std::array<std::uint8_t, 16> makeStreamHeader (double sampleRate) noexcept
    {
        std::array<std::uint8_t, 16> header { 'M', 'X', 'L', '1' };
        putLittleEndian (header.data() + 4, (std::uint32_t) roundStreamRate (sampleRate));
        putLittleEndian (header.data() + 8, 2);
        putLittleEndian (header.data() + 12, 0);
        return header;
    }

} // namespace lumo::server

/*
 * Walks the bytes one sequence at a time: the lead byte sets the length, the bytes after it
 * complete the code point, and the first broken rule returns false; empty input is valid.
 */
#include "Utf8Validation.h"

#include <cstdint>

namespace lumo::common
{
    bool isValidUtf8 (const void* data, std::size_t size) noexcept
    {
        const auto* bytes = static_cast<const std::uint8_t*> (data);

        for (std::size_t i = 0; i < size;)
        {
            const auto lead = bytes[i];

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            std::size_t length;
            std::uint32_t codePoint;
            if ((lead & 0xe0) == 0xc0)
            {
                length = 2;
                codePoint = lead & 0x1fu;
            }
            else if ((lead & 0xf0) == 0xe0)
            {
                length = 3;
                codePoint = lead & 0x0fu;
            }
            else if ((lead & 0xf8) == 0xf0)
            {
                length = 4;
                codePoint = lead & 0x07u;
            }
            else
                return false;

            // Compared by subtraction because i + length could overflow; i is below size here, so
            // the difference cannot wrap.
            if (size - i < length)
                return false;

            for (std::size_t k = 1; k < length; ++k)
            {
                if ((bytes[i + k] & 0xc0) != 0x80)
                    return false;
                codePoint = (codePoint << 6) | (bytes[i + k] & 0x3fu);
            }

            // Indexed by length: the smallest code point that needs that many bytes. C0 80 decodes
            // to 0, below 0x80, so it is refused as overlong.
            constexpr std::uint32_t smallest[] { 0, 0, 0x80, 0x800, 0x10000 };
            if (codePoint < smallest[length] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
                return false;

            i += length;
        }

        return true;
    }

} // namespace lumo::common

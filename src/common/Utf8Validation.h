#pragma once

#include <cstddef>

namespace lumo::common
{
    /** Whether bytes are well-formed UTF-8 (no overlong forms, surrogates or code points above
        U+10FFFF, no sequence cut short by the end). JUCE's text and XML readers step past the end
        of malformed text, so outside text is checked with this before they see it. */
    bool isValidUtf8 (const void* data, std::size_t size) noexcept;

} // namespace lumo::common

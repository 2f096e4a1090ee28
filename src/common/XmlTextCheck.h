#pragma once

#include <cstddef>

namespace lumo::common
{
    /** Whether outside text is plain XML of the kind JUCE's writer produces, or a person editing it
        would leave: well-formed UTF-8, perhaps a UTF-8 byte-order mark, then perhaps the XML
        declaration, and no processing instruction, CDATA or DOCTYPE ("<?" or "<!") anywhere else,
        not even inside a comment; closed comments themselves are allowed, as the reader skips them.
        JUCE's XML reader runs past the end of malformed UTF-8 and loops for ever on some processing
        instructions inside elements, so text from a host or a file is checked with this before the
        reader sees it. */
    bool isPlainXmlText (const void* data, std::size_t size) noexcept;

} // namespace lumo::common

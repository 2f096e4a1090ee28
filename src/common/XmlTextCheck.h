#pragma once

#include <cstddef>

namespace lumo::common
{
    /** Elements deeper than this are refused. LUMO writes two levels (a root and its children);
        the framework's XML reader recurses once per level and ends the host's stack at a few
        thousand levels on Windows. */
    constexpr int deepestXmlNesting = 4;

    /** Whether outside text is plain XML of the kind JUCE's writer produces, or a person editing it
        would leave: well-formed UTF-8, perhaps a UTF-8 byte-order mark, perhaps the XML declaration,
        then one element of at most deepestXmlNesting levels, with quoted attributes, text, the
        standard entities and closed comments (holding no "<?"), and nothing else: no processing
        instruction, CDATA, DOCTYPE or zero byte anywhere.

        JUCE's XML reader runs past the end of malformed UTF-8, loops for ever on some processing
        instructions inside elements and recurses without bound on nested elements, so text from a
        host or a file is checked with this before the reader sees it. The check reads the text
        once from start to end, without recursion: its cost grows with the text's length alone. */
    bool isPlainXmlText (const void* data, std::size_t size) noexcept;

} // namespace lumo::common

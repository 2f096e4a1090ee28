#pragma once

#include <cstddef>

/** Whether outside text is plain XML of the kind JUCE's writer produces: well-formed UTF-8, with
    no processing instruction, comment, CDATA or DOCTYPE ("<?" or "<!") except the XML
    declaration at the very start. JUCE's XML reader runs past the end of malformed UTF-8 and
    loops for ever on some processing instructions inside elements, so text from a host or a
    file is checked with this before the reader sees it. */
bool isPlainXmlText (const void* data, std::size_t size) noexcept;

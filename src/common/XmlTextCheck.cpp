#include "XmlTextCheck.h"
#include "Utf8Validation.h"

#include <cstring>

namespace lumo::common
{
    namespace
    {
        bool startsWith (const char* text, std::size_t size, std::size_t at, const char* prefix) noexcept
        {
            const auto length = std::strlen (prefix);
            return at + length <= size && std::memcmp (text + at, prefix, length) == 0;
        }

        /** Whether the comment that opens at `at` is closed. The close is searched from just after
            "<!--", as the framework's reader does. */
        bool isClosedComment (const char* text, std::size_t size, std::size_t at) noexcept
        {
            for (auto i = at + 4; i + 3 <= size; ++i)
                if (std::memcmp (text + i, "-->", 3) == 0)
                    return true;

            return false;
        }
    }

    bool isPlainXmlText (const void* data, std::size_t size) noexcept
    {
        if (! isValidUtf8 (data, size))
            return false;

        const auto* text = static_cast<const char*> (data);
        std::size_t start = startsWith (text, size, 0, "\xEF\xBB\xBF") ? 3 : 0; // a byte-order mark

        if (startsWith (text, size, start, "<?xml "))
        {
            const auto* end = static_cast<const char*> (std::memchr (text + start, '>', size - start));
            if (end == nullptr || end[-1] != '?')
                return false;
            start = (std::size_t) (end - text) + 1;
        }

        for (auto i = start; i + 1 < size; ++i)
        {
            if (text[i] != '<' || (text[i + 1] != '?' && text[i + 1] != '!'))
                continue;

            // What a comment holds is checked like the rest: "<!--" inside an attribute value is
            // only text to the reader, so skipping to "-->" could skip real markup.
            if (! startsWith (text, size, i, "<!--") || ! isClosedComment (text, size, i))
                return false;
        }

        return true;
    }

} // namespace lumo::common

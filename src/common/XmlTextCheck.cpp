#include "XmlTextCheck.h"
#include "Utf8Validation.h"

#include <cstring>

bool isPlainXmlText (const void* data, std::size_t size) noexcept
{
    if (! isValidUtf8 (data, size))
        return false;

    const auto* text = static_cast<const char*> (data);
    std::size_t start = 0;

    constexpr char declaration[] = "<?xml ";
    if (size >= sizeof (declaration) - 1 && std::memcmp (text, declaration, sizeof (declaration) - 1) == 0)
    {
        const auto* end = static_cast<const char*> (std::memchr (text, '>', size));
        if (end == nullptr || end == text || end[-1] != '?')
            return false;
        start = (std::size_t) (end - text) + 1;
    }

    for (auto i = start; i + 1 < size; ++i)
        if (text[i] == '<' && (text[i + 1] == '?' || text[i + 1] == '!'))
            return false;

    return true;
}

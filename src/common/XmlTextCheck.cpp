#include "XmlTextCheck.h"
#include "Utf8Validation.h"

#include <cstring>

namespace lumo::common
{
    namespace
    {
        bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
        bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
        bool isHexDigit (char c) noexcept { return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
        bool isLetter (char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
        bool isNameStart (char c) noexcept { return isLetter (c) || c == '_' || c == ':'; }
        bool isNameChar (char c) noexcept { return isNameStart (c) || isDigit (c) || c == '-' || c == '.'; }

        /** Reads the text once, front to back, as the small grammar of plain XML. Every step moves
            forward or refuses, and nothing recurses: nesting is a counter. */
        class PlainXmlReader
        {
        public:
            PlainXmlReader (const char* t, std::size_t n) noexcept : text (t), size (n) {}

            bool isPlainDocument() noexcept
            {
                skip ("\xEF\xBB\xBF"); // a byte-order mark

                return skipDeclaration() && skipSpacesAndComments() && readElement()
                    && skipSpacesAndComments() && at == size;
            }

        private:
            bool startsWith (const char* prefix) const noexcept
            {
                const auto length = std::strlen (prefix);
                return at + length <= size && std::memcmp (text + at, prefix, length) == 0;
            }

            bool skip (const char* prefix) noexcept
            {
                if (! startsWith (prefix))
                    return false;
                at += std::strlen (prefix);
                return true;
            }

            char next() const noexcept { return at < size ? text[at] : '\0'; }

            void skipSpaces() noexcept
            {
                while (at < size && isSpace (text[at]))
                    ++at;
            }

            bool skipWhile (bool (*accepted) (char), std::size_t atMost) noexcept
            {
                const auto start = at;
                while (at < size && at - start < atMost && accepted (text[at]))
                    ++at;
                return at > start;
            }

            bool skipName() noexcept
            {
                if (! isNameStart (next()))
                    return false;
                while (at < size && isNameChar (text[at]))
                    ++at;
                return true;
            }

            /** The "<?xml …?>" that JUCE writes first, if it is there. */
            bool skipDeclaration() noexcept
            {
                if (! startsWith ("<?xml "))
                    return true;

                const auto* end = static_cast<const char*> (std::memchr (text + at, '>', size - at));
                if (end == nullptr || end[-1] != '?')
                    return false;

                at = (std::size_t) (end - text) + 1;
                return true;
            }

            /** From "<!--" to the first "-->" after it, as the framework's reader skips it. */
            bool skipComment() noexcept
            {
                for (auto i = at + 4; i + 3 <= size; ++i)
                {
                    if (std::memcmp (text + i, "-->", 3) == 0)
                    {
                        at = i + 3;
                        return true;
                    }

                    if (text[i] == '<' && text[i + 1] == '?')
                        return false;
                }

                return false;
            }

            bool skipSpacesAndComments() noexcept
            {
                for (;;)
                {
                    skipSpaces();

                    if (! startsWith ("<!--"))
                        return true;

                    if (! skipComment())
                        return false;
                }
            }

            /** "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" or a character number. */
            bool skipEntity() noexcept
            {
                if (skip ("&amp;") || skip ("&lt;") || skip ("&gt;") || skip ("&quot;") || skip ("&apos;"))
                    return true;

                if (skip ("&#x"))
                    return skipWhile (isHexDigit, 6) && skip (";");

                return skip ("&#") && skipWhile (isDigit, 7) && skip (";");
            }

            /** Characters up to the next '<' (or the end), entities checked. */
            bool skipText (char end) noexcept
            {
                while (at < size && text[at] != end)
                {
                    if (text[at] == '<')
                        return false;

                    if (text[at] != '&')
                        ++at;
                    else if (! skipEntity())
                        return false;
                }

                return true;
            }

            bool skipAttribute() noexcept
            {
                if (! skipName())
                    return false;

                skipSpaces();
                if (! skip ("="))
                    return false;

                skipSpaces();
                const auto quote = next();
                if (quote != '"' && quote != '\'')
                    return false;

                ++at;
                if (! skipText (quote) || at == size)
                    return false;

                ++at;
                return true;
            }

            /** "<name attributes>" or "<name attributes/>". */
            bool readStartTag (bool& closesItself) noexcept
            {
                if (! skip ("<") || ! skipName())
                    return false;

                for (;;)
                {
                    skipSpaces();

                    if (skip ("/>"))
                    {
                        closesItself = true;
                        return true;
                    }

                    if (skip (">"))
                    {
                        closesItself = false;
                        return true;
                    }

                    if (! skipAttribute())
                        return false;
                }
            }

            bool readEndTag() noexcept
            {
                if (! skip ("</") || ! skipName())
                    return false;

                skipSpaces();
                return skip (">");
            }

            /** One element with all it holds. Text between tags is read until the next '<'; what
                follows decides: a comment, the end of the open element, or a child. */
            bool readElement() noexcept
            {
                int depth = 0;

                for (;;)
                {
                    auto closesItself = false;
                    if (! readStartTag (closesItself) || depth + 1 > deepestXmlNesting)
                        return false;

                    if (! closesItself)
                        ++depth;

                    while (depth > 0)
                    {
                        if (! skipText ('<') || at == size)
                            return false;

                        if (startsWith ("<!--"))
                        {
                            if (! skipComment())
                                return false;
                        }
                        else if (startsWith ("</"))
                        {
                            if (! readEndTag())
                                return false;
                            --depth;
                        }
                        else
                        {
                            break; // a child's start tag
                        }
                    }

                    if (depth == 0)
                        return true;
                }
            }

            const char* text;
            std::size_t size;
            std::size_t at = 0;
        };
    }

    bool isPlainXmlText (const void* data, std::size_t size) noexcept
    {
        const auto* text = static_cast<const char*> (data);

        // The framework's text would end at a zero byte; LUMO writes none.
        return size > 0 && isValidUtf8 (data, size) && std::memchr (text, 0, size) == nullptr
            && PlainXmlReader (text, size).isPlainDocument();
    }

} // namespace lumo::common

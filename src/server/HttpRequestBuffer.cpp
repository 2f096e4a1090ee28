#include "HttpRequestBuffer.h"

namespace lumo::server
{
    bool HttpRequestBuffer::wantsMoreBytes() const noexcept
    {
        return ! isComplete() && bytes.size() < (size_t) sizeLimit;
    }

    bool HttpRequestBuffer::append (const char* data, int size)
    {
        if (isComplete() || size <= 0)
            return isComplete();

        bytes.append (data, (size_t) size);

        if (bytes.size() >= 4)
            headerEnd = bytes.find ("\r\n\r\n");

        return isComplete();
    }

    bool HttpRequestBuffer::isComplete() const noexcept
    {
        return headerEnd != std::string::npos;
    }

    std::string_view HttpRequestBuffer::headerBlock() const noexcept
    {
        return isComplete() ? std::string_view (bytes).substr (0, headerEnd) : std::string_view();
    }

} // namespace lumo::server

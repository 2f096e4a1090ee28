#pragma once

#include <string>
#include <string_view>

namespace lumo::server
{
    /** The bytes of one HTTP request as they arrive, until its header block (everything before the
        first CR LF CR LF) is complete. Reading stops once 16384 bytes are held; because that test
        comes before each read of at most 2048 bytes, the buffer never exceeds 16383 + 2048 bytes. */
    class HttpRequestBuffer
    {
    public:
        static constexpr int sizeLimit = 16384;
        static constexpr int readSize = 2048;

        /** True while another read may be appended. */
        bool wantsMoreBytes() const noexcept;

        /** Appends what one read returned; true once the header block is complete. */
        bool append (const char* data, int size);

        bool isComplete() const noexcept;

        /** The bytes before the first CR LF CR LF; empty until complete. */
        std::string_view headerBlock() const noexcept;

    private:
        std::string bytes;
        std::string::size_type headerEnd = std::string::npos;
    };

} // namespace lumo::server

#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

namespace lumo::dsp
{
    /** The last hour of the mix's loudness, a second at a time, in memory only: the short-term
        loudness at the end of each second, and the highest true peak within it (while the figures
        count; none otherwise). A fixed ring of 3600 seconds (about 42 KiB), never allocated after
        construction: the window's loudness page draws its graph from it.

        The contract: one writer, the loudness meter's thread (add), and any number of readers
        (copyLast, usually the message thread as it paints), with no lock. Each field is an atomic
        written before the count that publishes it; a reader takes the count, copies, and takes
        the count again, and drops what the writer may have overwritten meanwhile (the oldest
        seconds, at most those written during the copy). */
    class LoudnessHistory
    {
    public:
        static constexpr int seconds = 3600;
        static constexpr float nothing = -std::numeric_limits<float>::infinity();

        struct Second
        {
            float shortTerm = nothing; ///< LUFS
            float truePeak = nothing; ///< dBTP, the highest within the second
            bool counting = false; ///< the figures since the reset counted then (the stream played)
        };

        /** The meter's thread: one more second. */
        void add (Second second) noexcept;

        /** Copies the last `wanted` seconds (at most `seconds`), oldest first, into `into`; returns
            how many it copied (fewer at first, or if the writer overtook the copy) and, in
            `total`, how many seconds were ever added. */
        int copyLast (int wanted, Second* into, std::int64_t& total) const noexcept;

    private:
        struct Slot
        {
            std::atomic<float> shortTerm { nothing };
            std::atomic<float> truePeak { nothing };
            std::atomic<bool> counting { false };
        };

        std::array<Slot, seconds> slots;
        std::atomic<std::int64_t> added { 0 };
    };

} // namespace lumo::dsp

#include "LoudnessHistory.h"

#include <algorithm>

namespace lumo::dsp
{
    void LoudnessHistory::add (Second second) noexcept
    {
        const auto at = added.load (std::memory_order_relaxed);
        auto& slot = slots[(size_t) (at % seconds)];
        // A reader that sees any of the slot's new values also sees, after its own fence, a count
        // of at least `at`, and drops the slot as overwritten.
        std::atomic_thread_fence (std::memory_order_release);
        slot.shortTerm.store (second.shortTerm, std::memory_order_relaxed);
        slot.truePeak.store (second.truePeak, std::memory_order_relaxed);
        slot.counting.store (second.counting, std::memory_order_relaxed);
        added.store (at + 1, std::memory_order_release);
    }

    int LoudnessHistory::copyLast (int wanted, Second* into, std::int64_t& total) const noexcept
    {
        const auto before = added.load (std::memory_order_acquire);
        const auto count = (int) std::min<std::int64_t> ({ (std::int64_t) wanted, before, (std::int64_t) seconds });
        const auto first = before - count;

        for (int i = 0; i < count; ++i)
        {
            const auto& slot = slots[(size_t) ((first + i) % seconds)];
            into[i] = { slot.shortTerm.load (std::memory_order_relaxed), slot.truePeak.load (std::memory_order_relaxed),
                slot.counting.load (std::memory_order_relaxed) };
        }

        // Seconds added during the copy took the oldest slots: what was copied from those is
        // dropped, and the rest moved to the front.
        std::atomic_thread_fence (std::memory_order_acquire);
        const auto after = added.load (std::memory_order_relaxed);
        const auto overwritten = (int) std::clamp<std::int64_t> (after + 1 - seconds - first, 0, count);
        std::move (into + overwritten, into + count, into);
        total = before;
        return count - overwritten;
    }

} // namespace lumo::dsp

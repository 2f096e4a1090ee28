#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace lumo::common
{
    /** A lock-free queue for one producer thread and one consumer thread, on juce::AbstractFifo:
        of its Slots it holds at most Slots - 1 items, and a push into a full queue stores nothing. */
    template<typename Item, int Slots>
    class SpscQueue
    {
    public:
        bool push (const Item& item) noexcept
        {
            const auto scope = fifo.write (1);
            if (scope.blockSize1 + scope.blockSize2 == 0)
                return false;

            items[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = item;
            return true;
        }

        bool pop (Item& item) noexcept
        {
            const auto scope = fifo.read (1);
            if (scope.blockSize1 + scope.blockSize2 == 0)
                return false;

            item = items[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
            return true;
        }

    private:
        juce::AbstractFifo fifo { Slots };
        std::array<Item, (size_t) Slots> items {};
    };

} // namespace lumo::common

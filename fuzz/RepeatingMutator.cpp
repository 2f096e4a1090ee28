#include "RepeatingMutator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace lumo::fuzz
{
    namespace
    {
        using Random = std::minstd_rand;

        std::size_t below (Random& random, std::size_t bound)
        {
            return std::uniform_int_distribution<std::size_t> (0, bound - 1) (random);
        }

        /** From 1 to `most` (at most 2^17): 10 as likely as 10,000, so deep and shallow both come. */
        std::size_t anyCount (Random& random, std::size_t most)
        {
            const auto top = std::log2 ((double) std::min<std::size_t> (most, 1 << 17) + 1.0);
            const auto count = (std::size_t) std::exp2 (std::uniform_real_distribution<double> (0.0, top) (random));
            return std::clamp<std::size_t> (count, 1, most);
        }

        std::size_t anyPlace (Random& random, const std::uint8_t* data, std::size_t size, char boundary, std::size_t from)
        {
            auto at = from + below (random, size - from + 1);

            if (random() % 2 == 0)
                if (const auto* found = static_cast<const std::uint8_t*> (std::memchr (data + at, boundary, size - at)))
                    at = (std::size_t) (found - data) + 1;

            return at;
        }

        /** `data` has room for the count, checked by the caller. */
        std::size_t insertRun (std::uint8_t* data, std::size_t size, std::size_t at, std::string_view unit, std::size_t count)
        {
            const auto length = unit.size() * count;
            std::memmove (data + at + length, data + at, size - at);

            for (std::size_t i = 0; i < count; ++i)
                std::memcpy (data + at + i * unit.size(), unit.data(), unit.size());

            return size + length;
        }
    }

    std::size_t mutateWithRuns (std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                unsigned int seed, const Grammar& grammar)
    {
        Random random (seed);
        const auto room = maxSize > size ? maxSize - size : 0;
        // Rare enough that most inputs stay small and fast: each input gets up to five mutations.
        const auto choice = below (random, 16);

        if (choice == 0 && ! grammar.nests.empty())
        {
            const auto& nest = grammar.nests[below (random, grammar.nests.size())];

            if (const auto most = room / (nest.open.size() + nest.close.size()); most > 0)
            {
                const auto count = anyCount (random, most);
                const auto start = anyPlace (random, data, size, grammar.boundary, 0);
                const auto end = anyPlace (random, data, size, grammar.boundary, start);
                size = insertRun (data, size, end, nest.close, count);
                return insertRun (data, size, start, nest.open, count);
            }
        }
        else if (choice <= 2)
        {
            // A slice of the input repeats what the default mutator has built, not only our tokens.
            std::string unit;

            if (choice == 1 || size == 0)
                unit = grammar.runs[below (random, grammar.runs.size())];
            else
            {
                const auto start = below (random, size);
                unit.assign (reinterpret_cast<const char*> (data + start), 1 + below (random, std::min<std::size_t> (32, size - start)));
            }

            if (const auto most = room / unit.size(); most > 0)
                return insertRun (data, size, anyPlace (random, data, size, grammar.boundary, 0), unit, anyCount (random, most));
        }

        return LLVMFuzzerMutate (data, size, maxSize);
    }

} // namespace lumo::fuzz

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

/** libFuzzer's own mutator, for a custom one to fall back on. */
extern "C" std::size_t LLVMFuzzerMutate (std::uint8_t* data, std::size_t size, std::size_t maxSize);

/** Each target that uses the mutator below defines this with its own grammar. */
extern "C" std::size_t LLVMFuzzerCustomMutator (std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int seed);

namespace lumo::fuzz
{
    /** An opening and a closing text that enclose a region, like an element's two tags. */
    struct Nest
    {
        std::string_view open, close;
    };

    /** What one input format is made of, for the mutator to repeat and nest. */
    struct Grammar
    {
        std::vector<std::string_view> runs;
        std::vector<Nest> nests;

        /** Inserts land right after this byte half of the time: after an element's ">" a run
            or a nest stays markup; inside a name or a value it would only end the parse early. */
        char boundary;
    };

    /** Mostly libFuzzer's own mutation; otherwise one run of a token or of a slice of the input,
        or a nest of many levels round a region, each many times over (from 1 to 131,072 times,
        log-uniformly, as room allows). Byte flips and one-word inserts almost never build the
        thousands of levels or repeats that stack depth and quadratic scans need. */
    std::size_t mutateWithRuns (std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                unsigned int seed, const Grammar& grammar);

} // namespace lumo::fuzz

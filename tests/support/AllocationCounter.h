#pragma once

#include <cstddef>

/** Counts heap allocations made on this thread while a scope is open (global operator new
    is replaced in AllocationCounter.cpp). */
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::size_t count() const;

    static void noteAllocation();

private:
    std::size_t startCount;
};

#pragma once

#include <cstddef>

/** Counts, on this thread while a scope is open, what the audio thread must never do: heap
    calls (global operator new and delete, and the C library's malloc, calloc, realloc, free and
    aligned allocations, which JUCE's HeapBlock uses) and blocking mutex locks. The hooks live
    in AllocationCounter.cpp; sanitizer builds bring their own allocator and keep only what
    they can (see hooksMallocAndLocks). */
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    /** Heap calls, allocations and releases alike. */
    std::size_t count() const;

    /** Blocking mutex locks (a try-lock is not counted: it never waits). */
    std::size_t locks() const;

    /** False in sanitizer builds, where only operator new is seen. */
    static bool hooksMallocAndLocks();

    static void noteAllocation();
    static void noteLock();

private:
    std::size_t startCount;
    std::size_t startLocks;
};

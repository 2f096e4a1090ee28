#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
    thread_local int openScopes = 0;
    thread_local std::size_t allocations = 0;

   #if ! LUMO_NO_ALLOCATION_HOOK
    void* allocate (std::size_t size)
    {
        AllocationCounter::noteAllocation();
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        AllocationCounter::noteAllocation();
        const auto a = static_cast<std::size_t> (alignment);
        if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
            return p;
        throw std::bad_alloc();
    }
   #endif
}

AllocationCounter::AllocationCounter() : startCount (allocations) { ++openScopes; }
AllocationCounter::~AllocationCounter() { --openScopes; }
std::size_t AllocationCounter::count() const { return allocations - startCount; }

void AllocationCounter::noteAllocation()
{
    if (openScopes > 0)
        ++allocations;
}

// ThreadSanitizer's runtime brings its own operators; its builds leave the allocation tests out.
#if ! LUMO_NO_ALLOCATION_HOOK
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
// Without sized deallocation (clang's default) <new> leaves the sized forms undeclared; they are
// replaced all the same.
#if ! defined (__cpp_sized_deallocation)
void operator delete (void*, std::size_t) noexcept;
void operator delete[] (void*, std::size_t) noexcept;
void operator delete (void*, std::size_t, std::align_val_t) noexcept;
void operator delete[] (void*, std::size_t, std::align_val_t) noexcept;
#endif
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
#endif

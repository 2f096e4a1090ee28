#include "AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <pthread.h>

// Sanitizer runtimes own malloc and the mutex calls; their builds hook operator new only
// (AddressSanitizer) or nothing at all (ThreadSanitizer, LUMO_NO_ALLOCATION_HOOK).
#if LUMO_NO_ALLOCATION_HOOK
#define LUMO_HOOK_LIBC 0
#elif defined(__SANITIZE_ADDRESS__)
#define LUMO_HOOK_LIBC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define LUMO_HOOK_LIBC 0
#endif
#endif
#ifndef LUMO_HOOK_LIBC
#define LUMO_HOOK_LIBC 1
#endif

namespace
{
    thread_local int openScopes = 0;
    thread_local std::size_t heapCalls = 0;
    thread_local std::size_t mutexLocks = 0;

#if ! LUMO_NO_ALLOCATION_HOOK
    void* allocate (std::size_t size)
    {
#if ! LUMO_HOOK_LIBC
        AllocationCounter::noteAllocation(); // otherwise malloc counts it
#endif
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
#if ! LUMO_HOOK_LIBC
        AllocationCounter::noteAllocation();
#endif
        const auto a = static_cast<std::size_t> (alignment);
        if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
            return p;
        throw std::bad_alloc();
    }
#endif
}

AllocationCounter::AllocationCounter() : startCount (heapCalls),
                                         startLocks (mutexLocks) { ++openScopes; }
AllocationCounter::~AllocationCounter() { --openScopes; }
std::size_t AllocationCounter::count() const { return heapCalls - startCount; }
std::size_t AllocationCounter::locks() const { return mutexLocks - startLocks; }
bool AllocationCounter::hooksMallocAndLocks() { return LUMO_HOOK_LIBC != 0; }

void AllocationCounter::noteAllocation()
{
    if (openScopes > 0)
        ++heapCalls;
}

void AllocationCounter::noteLock()
{
    if (openScopes > 0)
        ++mutexLocks;
}

#if LUMO_HOOK_LIBC
// glibc's own entry points, which its public malloc family and pthread_mutex_lock stand for;
// defining the public names here puts every caller in the process, JUCE's HeapBlock and
// libstdc++'s std::mutex included, through these counters first.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    // glibc keeps this alias only as a compatibility symbol, so it is named by its version.
    int realPthreadMutexLock (pthread_mutex_t*);
    __asm__(".symver realPthreadMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");

    void* malloc (std::size_t size)
    {
        AllocationCounter::noteAllocation();
        return __libc_malloc (size);
    }
    void* calloc (std::size_t count, std::size_t size)
    {
        AllocationCounter::noteAllocation();
        return __libc_calloc (count, size);
    }
    void* realloc (void* p, std::size_t size)
    {
        AllocationCounter::noteAllocation();
        return __libc_realloc (p, size);
    }
    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        AllocationCounter::noteAllocation();
        return __libc_memalign (alignment, size);
    }
    void* memalign (std::size_t alignment, std::size_t size)
    {
        AllocationCounter::noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        AllocationCounter::noteAllocation();
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }

    void free (void* p)
    {
        if (p != nullptr)
            AllocationCounter::noteAllocation();
        __libc_free (p);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        AllocationCounter::noteLock();
        return realPthreadMutexLock (mutex);
    }
}
#endif

// ThreadSanitizer's runtime brings its own operators; its builds leave the allocation tests out.
#if ! LUMO_NO_ALLOCATION_HOOK
void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
// Without sized deallocation (clang's default) <new> leaves the sized forms undeclared; they are
// replaced all the same.
#if ! defined(__cpp_sized_deallocation)
void operator delete (void*, std::size_t) noexcept;
void operator delete[] (void*, std::size_t) noexcept;
void operator delete (void*, std::size_t, std::align_val_t) noexcept;
void operator delete[] (void*, std::size_t, std::align_val_t) noexcept;
#endif
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
#endif

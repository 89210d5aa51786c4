// An allocator for the large tables: storage that starts at zero without being written.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace velmorin {

// Storage straight from the system's zero pages (calloc of a large block maps fresh pages): a
// table starts at zero without being written, and the pages a run never touches cost neither
// time nor memory. A table of 32 MiB or more (only the textbook model's are) is mapped on its
// own and asked for in huge pages: filled by many threads at once in 4 KiB pages, every first
// touch is a fault, and the threads' faults queue on the kernel's page locks for longer than
// the table takes to fill.
template <class T>
struct ZeroedAllocator {
    static constexpr std::size_t kMappedBytes = std::size_t(32) << 20;
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= kMappedBytes) {
            void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
            ::madvise(p, bytes, MADV_HUGEPAGE);  // a hint: refused, the table is in small pages
#endif
            return static_cast<T*>(p);
        }
        void* p = std::calloc(n, sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) >= kMappedBytes)
            ::munmap(p, n * sizeof(T));
        else
            std::free(p);
    }
    // Value-initialisation is the zero that the allocation has already given.
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator&) { return true; }
};

}  // namespace velmorin

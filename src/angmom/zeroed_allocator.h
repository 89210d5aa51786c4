// An allocator for the large tables: storage that starts at zero without being written.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace velmorin {

// How a table of kMappedBytes or more (only the textbook model has them) is mapped: for the one
// thread that fills it, with all its pages at once (one pass of the kernel, no fault per page);
// for many threads filling it at once, in huge pages (in 4 KiB pages every first touch is a
// fault, and the threads' faults queue on the kernel's page locks for longer than the table
// takes to fill).
enum class LargeTable { populated, huge_pages };

// The mapping of a large table that `threads` threads fill.
inline LargeTable largeTableFor(int threads) { return threads > 1 ? LargeTable::huge_pages : LargeTable::populated; }

// Storage straight from the system's zero pages (calloc of a large block maps fresh pages): a
// table starts at zero without being written, and below kMappedBytes the pages a run never
// touches cost neither time nor memory. A table of kMappedBytes or more is mapped on its own, as
// `large` says (the textbook model's tables of that size are filled nearly whole).
template <class T>
struct ZeroedAllocator {
    static constexpr std::size_t kMappedBytes = std::size_t(32) << 20;
    using value_type = T;
    // Any allocator frees what any other has allocated (the size tells how it was mapped).
    using propagate_on_container_move_assignment = std::true_type;
    LargeTable large = LargeTable::populated;
    ZeroedAllocator() = default;
    explicit ZeroedAllocator(LargeTable l) noexcept : large(l) {}
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>& o) noexcept : large(o.large) {}
    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= kMappedBytes) {
            const int populate = large == LargeTable::populated ? MAP_POPULATE : 0;
            void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
            if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
            // A hint: refused, the table is in small pages.
            if (large == LargeTable::huge_pages) ::madvise(p, bytes, MADV_HUGEPAGE);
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

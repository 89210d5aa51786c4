// An allocator for the large tables: storage that starts at zero without being written.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace velmorin {

// Storage straight from the system's zero pages (calloc of a large block maps fresh pages): a
// table starts at zero without being written, and the pages a run never touches cost neither
// time nor memory.
template <class T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        void* p = std::calloc(n, sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    // Value-initialisation is the zero that calloc has already given.
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator&) { return true; }
};

}  // namespace velmorin

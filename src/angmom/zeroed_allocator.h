// An allocator for the large tables: storage that starts at zero without being written.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace velmorin {

// Storage straight from the system's zero pages: a table starts at zero without being written,
// and the pages a run never touches cost neither time nor memory. Large tables are mapped on
// 2 MiB boundaries and offered huge pages, so that filling them takes a few page faults rather
// than thousands.
template <class T>
struct ZeroedAllocator {
    using value_type = T;
    static constexpr std::size_t kHuge = std::size_t{2} << 20;
    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
    static std::size_t mappedBytes(std::size_t n) { return (n * sizeof(T) + kHuge - 1) / kHuge * kHuge; }
    T* allocate(std::size_t n) {
#ifdef MADV_HUGEPAGE
        if (n * sizeof(T) >= 2 * kHuge) {
            const std::size_t bytes = mappedBytes(n);
            void* base = ::mmap(nullptr, bytes + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (base != MAP_FAILED) {
                const auto b = reinterpret_cast<std::uintptr_t>(base);
                const std::uintptr_t a = (b + kHuge - 1) / kHuge * kHuge;
                if (a > b) ::munmap(base, a - b);
                if (b + kHuge > a) ::munmap(reinterpret_cast<void*>(a + bytes), b + kHuge - a);
                void* p = reinterpret_cast<void*>(a);
                (void)::madvise(p, bytes, MADV_HUGEPAGE);
                return static_cast<T*>(p);
            }
            throw std::bad_alloc();
        }
#endif
        void* p = std::calloc(n, sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept {
#ifdef MADV_HUGEPAGE
        if (n * sizeof(T) >= 2 * kHuge) {
            ::munmap(p, mappedBytes(n));
            return;
        }
#endif
        std::free(p);
    }
    // Value-initialisation is the zero that the fresh pages already hold.
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator&) { return true; }
};

}  // namespace velmorin

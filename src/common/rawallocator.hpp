// Storage for large buffers that are filled before they are read.
#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

// An allocator that leaves new elements as they are: a buffer of megabytes
// then costs memory only as far as it is written, and growing it costs no
// pass over it.
template <typename T>
struct rawallocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = rawallocator<U>;
    };
    rawallocator() = default;
    template <typename U>
    rawallocator(const rawallocator<U>&) noexcept {}
    template <typename U>
    void construct(U*) noexcept {}
    template <typename U, typename... A>
    void construct(U* at, A&&... values) {
        ::new (static_cast<void*>(at)) U(std::forward<A>(values)...);
    }
};

// Bytes of input, left unset until they are read into.
using bytebuffer = std::vector<char, rawallocator<char>>;

// Room after the last input byte of a buffer: the sentinel, then what a
// 64-byte window opened at the sentinel may touch.
constexpr std::size_t padding = 128;

// Memory a run may be refused and go on to tell of in words of its own
// ("not enough memory for the sub-matrix of M items"): taken from malloc,
// which, unlike operator new, never calls the new-handler that ends a run
// out of memory at once, so a refusal comes back as an empty pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

template <typename T>
struct refusabledeleter {
    std::size_t count = 0;
    void operator()(T* items) const noexcept {
        std::destroy_n(items, count);
        std::free(items);
    }
};

template <typename T>
using refusablearray = std::unique_ptr<T[], refusabledeleter<T>>;

// `count` values of T, made as new T[count] makes them (left unset where T
// is trivial), or empty when the memory is refused.
template <typename T>
refusablearray<T> tryarray(std::size_t count) {
    if (count > SIZE_MAX / sizeof(T)) return {};
    T* items = static_cast<T*>(std::malloc(count == 0 ? 1 : count * sizeof(T)));
    if (items == nullptr) return {};
    std::uninitialized_default_construct_n(items, count);
    return refusablearray<T>(items, refusabledeleter<T>{count});
}

#include "itemselection.hpp"

#include <gsl/gsl_rng.h>

#include <cmath>
#include <cstdlib>
#include <numeric>

int compare(const void* a, const void* b) {
    return *static_cast<const int32_t*>(a) - *static_cast<const int32_t*>(b);
}

std::vector<int32_t> chooseitems(int32_t n, int32_t count, int32_t seed) {
    // Seeded before anything else, whether or not a draw follows. A negative
    // seed reaches the library as its 32-bit pattern.
    gsl_rng_default_seed = static_cast<uint32_t>(seed);
    gsl_rng* generator = gsl_rng_alloc(gsl_rng_default);
    std::vector<int32_t> chosen;
    if (count < n) {
        chosen.reserve(static_cast<std::size_t>(count));
        std::vector<bool> taken(static_cast<std::size_t>(n));
        while (chosen.size() < static_cast<std::size_t>(count)) {
            // One value per draw, kept or not, so the same seed always makes the same draws.
            double u = gsl_rng_uniform(generator);
            auto candidate = static_cast<int32_t>(std::floor(u * static_cast<double>(n)));
            if (taken[static_cast<std::size_t>(candidate)]) continue;
            taken[static_cast<std::size_t>(candidate)] = true;
            chosen.push_back(candidate);
        }
        // With nothing chosen the vector holds no array, and qsort must not be given a null one.
        if (!chosen.empty()) std::qsort(chosen.data(), chosen.size(), sizeof(int32_t), compare);
    } else {
        chosen.resize(static_cast<std::size_t>(n));
        std::iota(chosen.begin(), chosen.end(), 0);
    }
    gsl_rng_free(generator);
    return chosen;
}

#pragma once
// Vectors of W doubles for the kernels that are compiled once per
// instruction set (generic, AVX2, AVX-512) and picked at run time. The
// helpers are always inlined and take vectors by reference: a vector passed
// by value between code compiled for different instruction sets would not
// arrive intact. Element-wise IEEE arithmetic without contraction gives the
// same bits on every instruction set.
#include <cstring>

#pragma GCC diagnostic ignored "-Wpsabi"

namespace simd {

template <int W>
struct TVec;
template <>
struct TVec<4> {
    typedef double T __attribute__((vector_size(32)));
};
template <>
struct TVec<8> {
    typedef double T __attribute__((vector_size(64)));
};

template <class V>
[[gnu::always_inline]] inline V LoadVec(const double* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
[[gnu::always_inline]] inline void StoreVec(double* p, const V& v)
{
    std::memcpy(p, &v, sizeof v);
}

}  // namespace simd

// Two small conversions of 32-bit pairs: the outer values of a triple, and a
// pair swapped with its second value moved down by the sign bit.
#pragma once

#include <cstdint>
#include <tuple>
#include <utility>

// {a, c} of {a, b, c}.
template <class A, class B, class C>
constexpr std::pair<A, C> OuterPair(const std::tuple<A, B, C>& triple) {
    return {std::get<0>(triple), std::get<2>(triple)};
}

// {b - 0x80000000, a} of {a, b}, in unsigned arithmetic.
constexpr std::pair<uint32_t, uint32_t> SwappedBelowSign(const std::pair<uint32_t, uint32_t>& pair) {
    return {pair.second - 0x80000000u, pair.first};
}

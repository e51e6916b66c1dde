/*
 * Computes the 8x8 DCT with one shared eight-point pass, whose stride selects a row (1) or a
 * column (8); the column pass takes the row pass's results as its input.
 */
#include "ForwardDCT.h"

#include <cstddef>

namespace kavrel::jpeg {

namespace {

void transform8(float* v, std::size_t stride) {
    using namespace dct;
    // All eight inputs are copied out first, because the outputs overwrite the same slots.
    const float x0 = v[0];
    const float x1 = v[stride];
    const float x2 = v[2 * stride];
    const float x3 = v[3 * stride];
    const float x4 = v[4 * stride];
    const float x5 = v[5 * stride];
    const float x6 = v[6 * stride];
    const float x7 = v[7 * stride];

    // Mirrored sums feed the even-numbered outputs, mirrored differences the odd ones.
    const float a07 = x0 + x7;
    const float d07 = x0 - x7;
    const float a16 = x1 + x6;
    const float d16 = x1 - x6;
    const float a25 = x2 + x5;
    const float d25 = x2 - x5;
    const float a34 = x3 + x4;
    const float d34 = x3 - x4;

    const float e = a25 + a16;
    const float m = a34 + a07;
    // Eight equal inputs of 100 give 800 * c4 / 2, about 282.8; the column pass then brings the
    // block's first value to about 800.
    v[0] = static_cast<float>((static_cast<double>(e) + m) * c4 / 2);
    v[4 * stride] = static_cast<float>((static_cast<double>(m) - e) * c4 / 2);

    const float p = a07 - a34;
    const float q = a16 - a25;
    v[2 * stride] = static_cast<float>((p * c2 + q * s2) / 2);
    v[6 * stride] = static_cast<float>((p * s2 - q * c2) / 2);

    const float b = static_cast<float>((static_cast<double>(d16) + d25) * c4);
    const float u = d07 + b;
    const float t = static_cast<float>((static_cast<double>(d16) - d25) * c4);
    const float w = d34 + t;
    v[stride] = static_cast<float>((u * c1 + w * s1) / 2);
    v[7 * stride] = static_cast<float>((u * s1 - w * c1) / 2);

    // Outputs 5 and 3 reuse b and t with the sign flipped, saving two multiplications.
    const float bPrime = d07 - b;
    const float tPrime = d34 - t;
    v[5 * stride] = static_cast<float>((bPrime * c5 + tPrime * s5) / 2);
    v[3 * stride] = static_cast<float>((bPrime * s5 - tPrime * c5) / 2);
}

} // namespace

void ForwardDCT8x8(float* block) {
    for (std::size_t row = 0; row < 8; ++row) {
        transform8(block + 8 * row, 1);
    }
    for (std::size_t column = 0; column < 8; ++column) {
        transform8(block + column, 8);
    }
}

} // namespace kavrel::jpeg

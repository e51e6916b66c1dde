#pragma once

namespace kavrel::jpeg {

// Constants of the one-dimensional transform, as double values of their decimal texts:
// c4 = cos(4 pi / 16), c2/s2 = cos/sin(2 pi / 16), c1/s1 = cos/sin(pi / 16),
// c5/s5 = cos/sin(5 pi / 16).
namespace dct {
inline constexpr double c4 = 0.707106781;
inline constexpr double c2 = 0.923879533;
inline constexpr double s2 = 0.382683432;
inline constexpr double c1 = 0.98078528;
inline constexpr double s1 = 0.195090322;
inline constexpr double c5 = 0.555570233;
inline constexpr double s5 = 0.831469612;
} // namespace dct

// Two-dimensional DCT of T.81 A.3.3 (C(0) = 1/sqrt 2, factor 1/4) of 64 values in natural
// order, in place: the one-dimensional transform on each row, then on each column.
// Intermediates are single precision; each output and each product b, t is formed in double
// from single-precision operands and stored in single precision.
void ForwardDCT8x8(float* block);

} // namespace kavrel::jpeg

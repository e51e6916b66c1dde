#include "BlockKernels.h"
#include "ForwardDCT.h"
#include "HuffmanCoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace kavrel::jpeg {
namespace {

// ---- The rounding-error bound of the two transforms ------------------------------------
//
// Each value of a flowgraph as the linear form in the 64 inputs that it computes without
// rounding, with the double constants of ForwardDCT8x8 taken as exact, and a bound on how far
// the rounded value may lie from it for every input within +-Input. Each operation adds the
// errors of its operands (scaled as they are), and its own rounding: at most u times a bound
// on the magnitude of its result. A constant that the flowgraph rounds adds its own error
// times the magnitude of the operand.
constexpr double Input = 129.0; // the colour kernels' values lie within +-128
constexpr double Single = 0x1p-24;
constexpr double Double = 0x1p-53;
constexpr double Exact = 0.0;

struct Form {
    std::array<double, 64> c{};
    double error = 0;

    double magnitude() const {
        double sum = 0;
        for (const double v : c) {
            sum += std::abs(v);
        }
        return Input * sum + error;
    }
};

// Magnitudes and errors are rounded here too; a bound one part in 10^6 wider covers them.
Form rounded(Form f, double u) {
    f.error += u * f.magnitude();
    f.error *= 1 + 1e-6;
    return f;
}

Form sum(const Form& a, const Form& b, double sign, double u) {
    Form f;
    for (std::size_t i = 0; i < 64; ++i) {
        f.c[i] = a.c[i] + sign * b.c[i];
    }
    f.error = a.error + b.error;
    return rounded(f, u);
}

// a times the constant exact, rounded to used.
Form product(const Form& a, double exact, double used, double u) {
    Form f;
    for (std::size_t i = 0; i < 64; ++i) {
        f.c[i] = a.c[i] * exact;
    }
    f.error = std::abs(used) * a.error + std::abs(used - exact) * a.magnitude();
    return rounded(f, u);
}

// a times a constant plus b, rounded once.
Form fused(const Form& a, double exact, double used, const Form& b, double u) {
    Form f = product(a, exact, used, Exact);
    f = sum(f, b, 1, u);
    return f;
}

double singleOf(double c) {
    return static_cast<double>(static_cast<float>(c));
}

using Line = std::array<Form, 8>;

// The one-dimensional transform of ForwardDCT8x8 (single-precision sums, each product and
// output in double from single-precision operands, then rounded to single precision), and the
// kernels' single-precision one (constants in single precision, a product and a fused
// multiply-add per pair of products).
Line transformBound(const Line& x, bool single) {
    const double s = Single;
    const auto add = [&](const Form& a, const Form& b) {
        return sum(a, b, 1, s);
    };
    const auto sub = [&](const Form& a, const Form& b) {
        return sum(a, b, -1, s);
    };
    const Form a07 = add(x[0], x[7]), d07 = sub(x[0], x[7]);
    const Form a16 = add(x[1], x[6]), d16 = sub(x[1], x[6]);
    const Form a25 = add(x[2], x[5]), d25 = sub(x[2], x[5]);
    const Form a34 = add(x[3], x[4]), d34 = sub(x[3], x[4]);
    const Form e = add(a25, a16), m = add(a34, a07);
    const Form p = sub(a07, a34), q = sub(a16, a25);
    // A sum or difference, then a product with c: in double, rounded to single precision at
    // the end; or in single precision throughout.
    const auto scaled = [&](const Form& a, const Form& b, double sign, double c) {
        if (single) {
            return product(sum(a, b, sign, s), c, singleOf(c), s);
        }
        return rounded(product(sum(a, b, sign, Exact), c, c, Double), s);
    };
    // a * c + sign * b * d.
    const auto pair = [&](const Form& a, double c, const Form& b, double d, double sign) {
        if (single) {
            Form bd = product(b, d, singleOf(d), s);
            if (sign < 0) {
                for (double& v : bd.c) {
                    v = -v;
                }
            }
            return fused(a, c, singleOf(c), bd, s);
        }
        return rounded(sum(product(a, c, c, Double), product(b, d, d, Double), sign, Double), s);
    };
    using namespace dct;
    Line y;
    y[0] = scaled(e, m, 1, c4 / 2);
    y[4] = scaled(m, e, -1, c4 / 2);
    y[2] = pair(p, c2 / 2, q, s2 / 2, 1);
    y[6] = pair(p, s2 / 2, q, c2 / 2, -1);
    const Form b = scaled(d16, d25, 1, c4), t = scaled(d16, d25, -1, c4);
    const Form u = add(d07, b), v = add(d34, t), bPrime = sub(d07, b), tPrime = sub(d34, t);
    y[1] = pair(u, c1 / 2, v, s1 / 2, 1);
    y[7] = pair(u, s1 / 2, v, c1 / 2, -1);
    y[5] = pair(bPrime, c5 / 2, tPrime, s5 / 2, 1);
    y[3] = pair(bPrime, s5 / 2, tPrime, c5 / 2, -1);
    return y;
}

// The 64 values in natural order: rows first (ForwardDCT8x8) or columns first (the kernels).
std::array<Form, 64> blockBound(bool single) {
    std::array<Form, 64> x;
    for (std::size_t i = 0; i < 64; ++i) {
        x[i].c[i] = 1;
    }
    const auto along = [&](std::size_t start, std::size_t step) {
        Line line;
        for (std::size_t i = 0; i < 8; ++i) {
            line[i] = x[start + i * step];
        }
        line = transformBound(line, single);
        for (std::size_t i = 0; i < 8; ++i) {
            x[start + i * step] = line[i];
        }
    };
    for (int pass = 0; pass < 2; ++pass) {
        const bool rows = (pass == 0) != single;
        for (std::size_t i = 0; i < 8; ++i) {
            if (rows) {
                along(8 * i, 1);
            } else {
                along(i, 8);
            }
        }
    }
    return x;
}

// Both flowgraphs compute the same linear forms; the distance of their values is at most the
// sum of their error bounds, and the kernels' check assumes SingleTransformBound with a
// threefold reserve.
TEST(CheckedTransform, RoundingErrorsOfBothTransformsStayWithinTheBound) {
    const std::array<Form, 64> reference = blockBound(false);
    const std::array<Form, 64> single = blockBound(true);
    double worst = 0;
    for (std::size_t i = 0; i < 64; ++i) {
        double formsDiffer = 0;
        for (std::size_t k = 0; k < 64; ++k) {
            formsDiffer += std::abs(reference[i].c[k] - single[i].c[k]);
        }
        ASSERT_LT(formsDiffer, 1e-12) << "value " << i << ": the flowgraphs compute other sums";
        worst = std::max(worst, reference[i].error + single[i].error + Input * formsDiffer);
    }
    EXPECT_GT(worst, 1e-4); // the errors are counted at all
    EXPECT_LT(worst, 1.3e-3);
    EXPECT_LT(3 * worst, detail::SingleTransformBound) << worst;
    // The margin of the check: the bound, rounding |v| + 1/2 (|v| < 2048) and the remainder.
    EXPECT_GE(static_cast<double>(detail::SingleTransformMargin),
              detail::SingleTransformBound + 0x1p-13 + 0x1p-16);
}

// ---- The kernels' words against the exact transform --------------------------------------

std::vector<std::uint64_t> wordsOf(const BlockKernels& kernels, const float* block,
                                   const QuantPlan& plan, int table, bool checked) {
    std::vector<std::uint64_t> words(prepared::MaxWords);
    if (checked) {
        const float* blocks[1] = {block};
        words.resize(static_cast<std::size_t>(
            kernels.transformPrepareBlocks(blocks, 1, 8, plan, table, words.data()) -
            words.data()));
    } else {
        alignas(32) std::int16_t coef[64];
        kernels.transformBlock(block, 8, plan, coef);
        words.resize(static_cast<std::size_t>(kernels.prepareBlock(coef, table, words.data()) -
                                              words.data()));
    }
    return words;
}

QuantPlan uniformPlan(int quant) {
    std::array<std::int32_t, 64> q;
    q.fill(quant);
    return makeQuantPlan(InitJPEGTables(), q);
}

// Uniform blocks whose DC value, eight times the value, crosses a point where its quantised
// value changes (a multiple of q less 1/2), one unit in the last place of the value at a
// time: the checked transform must give the exact transform's words on both sides and at
// the point itself, which is where its own values are not the exact ones.
TEST(CheckedTransform, UniformBlocksAcrossEveryKindOfQuantisationStep) {
    for (const BlockKernels* kernels : availableKernels()) {
        int mismatches = 0;
        for (const int quant : {1, 2, 3, 7, 16, 17, 99, 255}) {
            const QuantPlan plan = uniformPlan(quant);
            for (const int multiple : {1, 2, 5, 13, 64}) {
                for (const double sign : {1.0, -1.0}) {
                    const double point = sign * (multiple * quant - 0.5) / 8;
                    if (std::abs(point) > 128) {
                        continue;
                    }
                    float value = static_cast<float>(point);
                    for (int i = 0; i < 300; ++i) {
                        value = std::nextafter(value, -1000.0f);
                    }
                    for (int step = 0; step < 600 && mismatches < 5; ++step) {
                        alignas(32) float block[64];
                        std::fill(std::begin(block), std::end(block), value);
                        const auto expected = wordsOf(*kernels, block, plan, step % 2, false);
                        if (wordsOf(*kernels, block, plan, step % 2, true) != expected) {
                            ADD_FAILURE()
                                << kernels->name << ": uniform " << value << " / " << quant;
                            ++mismatches;
                        }
                        value = std::nextafter(value, 1000.0f);
                    }
                }
            }
        }
    }
}

// Blocks of every kind at the save's quantisers: noise over the whole range, extreme
// patterns, smooth ramps, and blocks of two, three and four at once (the kernels transform
// several side by side).
TEST(CheckedTransform, EveryKindOfBlockGivesTheExactTransformsWords) {
    std::mt19937 random(41);
    std::uniform_real_distribution<float> sample(-128.0f, 127.0f);
    std::vector<std::array<float, 64>> blocks;
    for (int n = 0; n < 3000; ++n) {
        std::array<float, 64> block;
        const int kind = n % 4;
        const float base = sample(random), slope = sample(random) / 16;
        for (std::size_t i = 0; i < 64; ++i) {
            const float x = static_cast<float>(i % 8), y = static_cast<float>(i / 8);
            switch (kind) {
            case 0:
                block[i] = sample(random);
                break;
            case 1: // checkerboards and stripes at the ends of the range
                block[i] = ((i % 8 + (n % 3 == 0 ? i / 8 : 0)) % 2 != 0) ? 127.0f : -128.0f;
                break;
            case 2:
                block[i] = std::clamp(base + slope * x - slope * y / 2, -128.0f, 127.0f);
                break;
            default: // a smooth block with a little noise, as a photo's
                block[i] = std::clamp(base + slope * x + sample(random) / 64, -128.0f, 127.0f);
            }
        }
        blocks.push_back(block);
    }
    for (const BlockKernels* kernels : availableKernels()) {
        int mismatches = 0;
        for (const int quality : {0, 10, 50, 75, 100}) {
            for (const int table : {0, 1}) {
                const QuantPlan& plan = quantPlanOf(table, quality);
                for (std::size_t n = 0; n + 4 <= blocks.size() && mismatches < 5; n += 4) {
                    std::vector<std::uint64_t> expected;
                    for (std::size_t i = 0; i < 4; ++i) {
                        const auto words =
                            wordsOf(*kernels, blocks[n + i].data(), plan, table, false);
                        expected.insert(expected.end(), words.begin(), words.end());
                    }
                    const int count = 1 + static_cast<int>(n / 4 % 4);
                    const float* at[4] = {blocks[n].data(), blocks[n + 1].data(),
                                          blocks[n + 2].data(), blocks[n + 3].data()};
                    std::vector<std::uint64_t> words(4 * prepared::MaxWords);
                    words.resize(static_cast<std::size_t>(
                        kernels->transformPrepareBlocks(at, count, 8, plan, table, words.data()) -
                        words.data()));
                    std::size_t expectedSize = 0;
                    for (int i = 0; i < count; ++i) {
                        expectedSize += 1 + (expected[expectedSize] >> 16);
                    }
                    expected.resize(expectedSize);
                    if (words != expected) {
                        ADD_FAILURE()
                            << kernels->name << ": blocks " << n << ".." << n + 3 << " (" << count
                            << " at once), quality " << quality << ", table " << table;
                        ++mismatches;
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace kavrel::jpeg

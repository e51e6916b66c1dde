/*
 * A function-local static runs the fill loop once and hands out the same const tables afterwards.
 */
#include "BitTables.h"

namespace kavrel::jpeg {

namespace {

BitTables buildBitTables() {
    BitTables tables{};
    for (unsigned n = 0; n < 32; ++n) {
        tables.PowerOf2[n] = static_cast<std::int32_t>(std::uint32_t{1} << n);
        tables.LowBitMask[n] = static_cast<std::int32_t>((std::uint32_t{1} << n) - 1u);
    }
    // Shifting a 32-bit value by 32 is undefined, so this entry is set outside the loop.
    tables.LowBitMask[32] = static_cast<std::int32_t>(0xFFFFFFFFu);
    return tables;
}

} // namespace

const BitTables& InitBitTables() {
    static const BitTables tables = buildBitTables();
    return tables;
}

} // namespace kavrel::jpeg

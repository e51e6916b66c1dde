#include "JpegWriter.h"

namespace kavrel::jpeg {

namespace {

void putMarker(OutputBuffer& file, JPEGCode code) {
    file.putByte(0xFF);
    file.putByte(static_cast<std::uint8_t>(code));
}

std::uint8_t samplingByte(const EncoderState& state, int component) {
    if (component != 1 || state.ComponentCount == 1) {
        return 0x11;
    }
    const int horizontal = (state.Options & HalveChromaWidth) ? 2 : 1;
    const int vertical = (state.Options & HalveChromaHeight) ? 2 : 1;
    return static_cast<std::uint8_t>(horizontal * 16 + vertical);
}

} // namespace

bool WriteJPEGHeaders(EncoderState& state) {
    if (state.Options & GrayOnly) {
        state.Options &= ~(HalveChromaWidth | HalveChromaHeight);
    }
    if ((state.Options & QualityMask) > MaxQuality) {
        state.Options = (state.Options & ~QualityMask) | MaxQuality;
    }
    if (!state.Output.sink().open()) {
        return false;
    }
    OutputBuffer& file = state.Output;

    putMarker(file, JPEGCode::SOI);

    // JFIF APP0: version 1.01, no thumbnail; either no units (densities 1:1 give square
    // pixels) or dots per inch, the same across and down.
    static constexpr std::uint8_t jfifIdentifier[] = {'J', 'F', 'I', 'F', 0};
    putMarker(file, JPEGCode::APP0);
    file.putWord(16);
    file.putBytes(jfifIdentifier, sizeof jfifIdentifier);
    file.putWord(0x0101);
    const std::uint16_t density = state.DotsPerInch != 0 ? state.DotsPerInch : 1;
    file.putByte(state.DotsPerInch != 0 ? 1 : 0);
    file.putWord(density);
    file.putWord(density);
    file.putByte(0);
    file.putByte(0);

    // Frame header, T.81 B.2.2: 8-bit samples, component c uses quantisation table 0 for
    // luminance and 1 for the chrominance components.
    state.ComponentCount = (state.Options & GrayOnly) ? 1 : 3;
    putMarker(file, JPEGCode::SOF0);
    file.putWord(static_cast<std::uint16_t>(3 * state.ComponentCount + 8));
    file.putByte(8);
    file.putWord(static_cast<std::uint16_t>(state.Height));
    file.putWord(static_cast<std::uint16_t>(state.Width));
    file.putByte(static_cast<std::uint8_t>(state.ComponentCount));
    for (int c = 1; c <= state.ComponentCount; ++c) {
        file.putByte(static_cast<std::uint8_t>(c));
        file.putByte(samplingByte(state, c));
        file.putByte(c == 1 ? 0 : 1);
        state.LastDC[static_cast<std::size_t>(c)] = 0;
    }

    // Quantisation tables, T.81 B.2.4.1, scaled to this save's quality.
    state.QuantTableCount = state.ComponentCount == 1 ? 1 : 2;
    const auto quality = static_cast<int>(state.Options & QualityMask);
    putMarker(file, JPEGCode::DQT);
    file.putWord(static_cast<std::uint16_t>(65 * state.QuantTableCount + 2));
    for (std::size_t t = 0; t < static_cast<std::size_t>(state.QuantTableCount); ++t) {
        file.putByte(static_cast<std::uint8_t>(t));
        for (std::size_t k = 0; k < 64; ++k) {
            const int q = ScaleQuantTable(state.Tables.BaseQuant[t][k], quality);
            state.Quant[t][k] = q;
            file.putByte(static_cast<std::uint8_t>(q));
        }
    }

    // All four Annex K tables, even for a luminance-only file.
    putMarker(file, JPEGCode::DHT);
    file.putWord(static_cast<std::uint16_t>(state.Tables.HuffSpec.size() + 2));
    file.putBytes(state.Tables.HuffSpec.data(), state.Tables.HuffSpec.size());

    // Scan header, T.81 B.2.3: one interleaved scan of all components, full spectrum.
    putMarker(file, JPEGCode::SOS);
    file.putWord(static_cast<std::uint16_t>(2 * state.ComponentCount + 6));
    file.putByte(static_cast<std::uint8_t>(state.ComponentCount));
    for (int c = 1; c <= state.ComponentCount; ++c) {
        file.putByte(static_cast<std::uint8_t>(c));
        file.putByte(c == 1 ? 0x00 : 0x11);
    }
    file.putByte(0);
    file.putByte(63);
    file.putByte(0);
    return true;
}

bool FinishJPEGFile(EncoderState& state) {
    state.Writer.padToByte();
    putMarker(state.Output, JPEGCode::EOI);
    state.Output.flush();
    return state.Output.sink().finish();
}

} // namespace kavrel::jpeg

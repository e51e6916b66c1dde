#include "JpegDataCheck.h"

#include "PhotoPicture.h"

#include <QByteArray>

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first

#include <jerror.h>
#include <jpeglib.h>

namespace kavrel {

namespace {

constexpr qsizetype ChunkSize = 64 * 1024;

// The decoder's warnings are counted, not printed; an error jumps back to the check.
struct Errors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool dataEndedEarly = false;
};

void onError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1);
}

void onMessage(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<Errors*>(info->err);
    if (level >= 0)
        return; // trace messages
    ++errors->manager.num_warnings;
    // A marker (the end of the image) met while a block still needed bits, or the file's end.
    const int code = errors->manager.msg_code;
    if (code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF)
        errors->dataEndedEarly = true;
}

// Feeds the decoder from the device in chunks.
struct Source {
    jpeg_source_mgr manager;
    QIODevice* device;
    QByteArray* buffer;
};

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr info) {
    auto* source = reinterpret_cast<Source*>(info->src);
    QByteArray& buffer = *source->buffer;
    const qint64 read = source->device->read(buffer.data(), ChunkSize);
    if (read <= 0) {
        // As libjpeg's own sources do: warn, and end the image.
        WARNMS(info, JWRN_JPEG_EOF);
        buffer[0] = char(0xFF);
        buffer[1] = char(JPEG_EOI);
        source->manager.next_input_byte = reinterpret_cast<const JOCTET*>(buffer.constData());
        source->manager.bytes_in_buffer = 2;
        return TRUE;
    }
    source->manager.next_input_byte = reinterpret_cast<const JOCTET*>(buffer.constData());
    source->manager.bytes_in_buffer = size_t(read);
    return TRUE;
}

void skipInput(j_decompress_ptr info, long count) {
    jpeg_source_mgr* source = info->src;
    while (count > long(source->bytes_in_buffer)) {
        count -= long(source->bytes_in_buffer);
        fillInput(info);
    }
    if (count > 0) {
        source->next_input_byte += count;
        source->bytes_in_buffer -= size_t(count);
    }
}

// Whether every coefficient of every component came to its full precision in the scans of a
// progressive file (libjpeg keeps the lowest bit each has had, -1 for none): every encoder's
// script ends so; one that stops earlier was cut at a scan.
bool everyCoefficientCoded(const jpeg_decompress_struct& info) {
    if (!info.progressive_mode || info.coef_bits == nullptr)
        return true;
    for (int component = 0; component < info.num_components; ++component) {
        for (int k = 0; k < DCTSIZE2; ++k) {
            if (info.coef_bits[component][k] != 0)
                return false;
        }
    }
    return true;
}

enum class Verdict { Whole, EndsEarly, Unreadable };

// No C++ object with a destructor lives in this frame: the decoder's errors long-jump into it.
Verdict decode(jpeg_decompress_struct& info, Errors& errors) {
    if (setjmp(errors.jump) != 0)
        return Verdict::Unreadable;
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        return Verdict::Unreadable;
    // Only the data is of interest here: DC values suffice, at an eighth of the size.
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    info.buffered_image = FALSE;
    // A progressive file is read whole here, so that every scan has been seen.
    jpeg_start_decompress(&info);
    const bool allScans = everyCoefficientCoded(info);
    const JDIMENSION rowBytes = info.output_width * JDIMENSION(info.output_components);
    JSAMPARRAY row =
        (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, rowBytes, 1);
    while (info.output_scanline < info.output_height) {
        if (jpeg_read_scanlines(&info, row, 1) != 1)
            return Verdict::EndsEarly;
    }
    jpeg_finish_decompress(&info);
    return errors.dataEndedEarly || !allScans ? Verdict::EndsEarly : Verdict::Whole;
}

} // namespace

bool JpegDataEndsEarly(QIODevice& device) {
    QByteArray buffer(ChunkSize, '\0');
    jpeg_decompress_struct info{};
    Errors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = onError;
    errors.manager.emit_message = onMessage;
    jpeg_create_decompress(&info);
    // A picture too large to open is the decoder's to refuse; its coefficients are not held
    // here either.
    info.mem->max_memory_to_use = long(PictureAllocationLimitMB) * 1024 * 1024;
    Source source{};
    source.manager.init_source = initSource;
    source.manager.fill_input_buffer = fillInput;
    source.manager.skip_input_data = skipInput;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = termSource;
    source.device = &device;
    source.buffer = &buffer;
    info.src = &source.manager;
    const Verdict verdict = decode(info, errors);
    jpeg_destroy_decompress(&info);
    return verdict == Verdict::EndsEarly;
}

} // namespace kavrel

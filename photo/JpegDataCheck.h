#pragma once

#include <QIODevice>

namespace kavrel {

// Whether a JPEG's entropy-coded data ends before its last MCU: a file cut short and closed
// again with an end-of-image marker is whole by its structure, and the decoder only warns
// ("premature end of data segment") and fills the rest with grey. A progressive file counts as
// ended early too when a scan it needs never came: a coefficient of a component never coded, or
// never refined to its full precision (every encoder's scans end there; a cut between scans
// does not).
// Decodes the file once with libjpeg at an eighth of its size, from the device's current place;
// false when the data reaches its end, or when libjpeg cannot read the file at all (the
// decoder that opens it then says why).
bool JpegDataEndsEarly(QIODevice& device);

} // namespace kavrel

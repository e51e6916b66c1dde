#include "BlockKernels.h"

namespace kavrel::jpeg {

const BlockKernels* avx2Kernels() {
    return nullptr;
}

} // namespace kavrel::jpeg

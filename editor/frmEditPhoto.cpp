#include "frmEditPhoto.h"

namespace kavrel {

frmEditPhoto::frmEditPhoto() {
    setObjectName(QStringLiteral("frmEditPhoto"));
    setWindowTitle(QStringLiteral("照片编辑"));
    setAttribute(Qt::WA_DeleteOnClose);
}

frmEditPhoto* frmEditPhoto::OpenNew() {
    auto* window = new frmEditPhoto;
    window->show();
    return window;
}

} // namespace kavrel

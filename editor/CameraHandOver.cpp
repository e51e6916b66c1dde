#include "CameraHandOver.h"

namespace kavrel {

namespace {

CameraWindowFactory& factory() {
    static CameraWindowFactory instance;
    return instance;
}

} // namespace

std::unique_ptr<CameraWindow> NewCameraWindow() {
    if (factory())
        return factory()();
    return nullptr;
}

void SetCameraWindowFactory(CameraWindowFactory newFactory) {
    factory() = std::move(newFactory);
}

} // namespace kavrel

#pragma once

#include "CameraHandOver.h"

#include <memory>

namespace kavrel {

// The camera window (frmCapture) as the editor's Camera command sees it.
std::unique_ptr<CameraWindow> NewCaptureCameraWindow();

} // namespace kavrel

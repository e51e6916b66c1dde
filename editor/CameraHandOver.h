#pragma once

// The editor's side of the hand-over to the camera window: what the Camera command needs from
// it, behind a small interface so that the command can be exercised without a camera.

#include "SaveTarget.h"

#include "RosterDesk.h"

#include <functional>
#include <memory>

namespace kavrel {

class CameraWindow {
public:
    virtual ~CameraWindow() = default;
    // Prepares the window and connects the camera; tells the operator itself when that fails.
    virtual void FormLoad() = 0;
    // The last FormLoad failed.
    virtual bool IsErr() const = 0;
    // Shows the window as a normal, modeless window; it lives on by itself.
    virtual void Show() = 0;
    // Unloads the window after a failed FormLoad.
    virtual void Unload() = 0;
};

// Makes a camera window that saves through the given target (the editor's, handed over).
using CameraWindowFactory = std::function<std::unique_ptr<CameraWindow>(SharedSaveTarget)>;

// A new camera window, not yet loaded or shown (the program's frmCapture unless replaced). It
// works with the editor's roster desk, and its Edit command opens a fresh editor with the same
// target and desk.
std::unique_ptr<CameraWindow> NewCameraWindow(SharedSaveTarget target,
                                              desk::SharedRosterDesk roster = {});
// Replaces how camera windows are made (tests; such a window gets the target only); an empty
// function restores the real one.
void SetCameraWindowFactory(CameraWindowFactory factory);

} // namespace kavrel

#include "CaptureCameraWindow.h"

#include "frmCapture.h"

#include <QPointer>

namespace kavrel {

namespace {

class CaptureCameraWindow final : public CameraWindow {
public:
    CaptureCameraWindow() : m_window(new frmCapture) {}
    // A window that was never shown goes with the hand-over; a shown one lives on by itself
    // and is deleted when it closes.
    ~CaptureCameraWindow() override {
        if (!m_shown)
            delete m_window.data();
    }

    void FormLoad() override { m_window->FormLoad(); }
    bool IsErr() const override { return !m_window || m_window->IsErr; }
    void Show() override {
        m_shown = true;
        m_window->show();
    }
    // Deleting the window unloads it: the preview stops, and the process does not end because
    // a failed set-up leaves the exit flag clear.
    void Unload() override { delete m_window.data(); }

private:
    QPointer<frmCapture> m_window;
    bool m_shown = false;
};

} // namespace

std::unique_ptr<CameraWindow> NewCaptureCameraWindow() {
    return std::make_unique<CaptureCameraWindow>();
}

} // namespace kavrel

/*
 * Makes camera windows for the editor, either through an installed factory or as a CaptureWindow
 * around a new frmCapture. CaptureWindow forwards its calls: after FormLoad, IsErr tells whether
 * to Show or to Unload.
 */
#include "CameraHandOver.h"

#include "frmCapture.h"
#include "frmEditPhoto.h"

namespace kavrel {

namespace {

// The program's camera window behind the editor's interface.
class CaptureWindow final : public CameraWindow {
public:
    // The Edit callback captures roster by copy, since it can run long after this constructor's
    // reference has ended.
    CaptureWindow(SharedSaveTarget target, const desk::SharedRosterDesk& roster)
        : m_window(new frmCapture({std::move(target),
                                   [roster](SharedSaveTarget back) {
                                       frmEditPhoto::OpenNew(std::move(back), QString(), roster);
                                   },
                                   roster})) {}

    void FormLoad() override { m_window->FormLoad(); }
    bool IsErr() const override { return m_window->IsErr; }
    // From here on the window owns itself (it is deleted when it closes).
    void Show() override { m_window->show(); }
    void Unload() override { delete m_window; }

private:
    // Not deleted by the wrapper's destructor: a shown window must outlive the wrapper, so Unload
    // is where it is deleted here.
    frmCapture* m_window;
};

CameraWindowFactory& factory() {
    static CameraWindowFactory instance;
    return instance;
}

} // namespace

std::unique_ptr<CameraWindow> NewCameraWindow(SharedSaveTarget target,
                                              desk::SharedRosterDesk roster) {
    if (factory())
        return factory()(std::move(target));
    return std::make_unique<CaptureWindow>(std::move(target), roster);
}

void SetCameraWindowFactory(CameraWindowFactory newFactory) {
    factory() = std::move(newFactory);
}

} // namespace kavrel

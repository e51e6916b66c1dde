/*
 * Clears away the editor and camera windows tests leave behind, and counts requests to end the
 * process through a handler it installs.
 */
#include "CaptureTestSupport.h"

#include "EndProcess.h"
#include "frmEditPhoto.h"

namespace kavrel::test {

void DeletePhotoWindows() {
    QList<QPointer<QWidget>> windows;
    // Deleting one window can destroy another in the list; its QPointer then reads null and is
    // skipped.
    for (QWidget* widget : QApplication::topLevelWidgets())
        windows << widget;
    for (const QPointer<QWidget>& widget : windows) {
        if (qobject_cast<frmEditPhoto*>(widget) || qobject_cast<frmCapture*>(widget))
            delete widget.data();
    }
}

EndProcessRecorder::EndProcessRecorder() {
    SetEndProcessHandler([calls = m_calls](int) { ++*calls; });
}

EndProcessRecorder::~EndProcessRecorder() {
    // The test main's default: ending the process does nothing during tests.
    SetEndProcessHandler([](int) {});
}

} // namespace kavrel::test

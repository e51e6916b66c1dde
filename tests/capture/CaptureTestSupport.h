#pragma once

// Shared helpers of the camera window tests.

#include "ErrorLog.h"
#include "frmCapture.h"

#include <QApplication>
#include <QFile>
#include <QList>
#include <QPointer>
#include <QString>

namespace kavrel::test {

inline QString ReadErrorLog() {
    QFile file(ErrorLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

inline void RemoveErrorLog() {
    QFile::remove(ErrorLogPath());
}

// The windows of one kind on screen.
template <typename Window> QList<Window*> VisibleWindows() {
    QList<Window*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible())
            found << window;
    }
    return found;
}

// Deletes every editor and camera window a test left, shown or not (with the top-levels they
// own, such as a toolbar's extension menu).
void DeletePhotoWindows();

// Records EndProcess calls while it lives.
class EndProcessRecorder {
public:
    EndProcessRecorder();
    ~EndProcessRecorder();
    int calls() const { return *m_calls; }

private:
    std::shared_ptr<int> m_calls = std::make_shared<int>(0);
};

} // namespace kavrel::test

#pragma once

// Shared helpers of the camera window tests.

#include "ErrorLog.h"
#include "frmCapture.h"

#include <QFile>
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

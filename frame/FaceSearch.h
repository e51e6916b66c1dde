#pragma once

#include "FaceDetection.h"

#include <QFutureWatcher>
#include <QImage>
#include <QObject>

namespace kavrel {

// One window's face detection for auto-frame, off the user interface thread: started for a
// picture identified by a key (the window's picture or still), it reports the faces with that
// key, so that the window drops a result whose picture is no longer the one shown. Starting
// again for another picture forgets the running detection.
class FaceSearch : public QObject {
    Q_OBJECT
public:
    explicit FaceSearch(QObject* parent = nullptr);
    // Waits for a running detection: it works with the shared detector, which must not be torn
    // down under it when the program ends right after the window.
    ~FaceSearch() override;

    // Detects on `copy`, a copy of a picture of pictureSize (DetectFacesAsync).
    void start(qint64 pictureKey, const QImage& copy, QSize pictureSize, double smallestFace);
    // A detection for this picture is running.
    bool runningFor(qint64 pictureKey) const;
    bool running() const;

signals:
    void found(qint64 pictureKey, const kavrel::face::FaceDetection& detection);

private:
    QFutureWatcher<face::FaceDetection> m_watcher;
    qint64 m_key = 0;
};

} // namespace kavrel

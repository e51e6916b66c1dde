/*
 * Watches one asynchronous face detection and emits its result with the key of the picture it was
 * started for.
 */
#include "FaceSearch.h"

#include "FaceDetector.h"

namespace kavrel {

FaceSearch::FaceSearch(QObject* parent) : QObject(parent) {
    connect(&m_watcher, &QFutureWatcher<face::FaceDetection>::finished, this,
            [this] { emit found(m_key, m_watcher.result()); });
}

FaceSearch::~FaceSearch() {
    m_watcher.waitForFinished();
}

void FaceSearch::start(qint64 pictureKey, const QImage& copy, QSize pictureSize,
                       double smallestFace) {
    m_key = pictureKey;
    // The watcher lets go of any earlier future here, so m_key fits the result that arrives.
    m_watcher.setFuture(face::DetectFacesAsync(copy, pictureSize, smallestFace));
}

bool FaceSearch::runningFor(qint64 pictureKey) const {
    return running() && m_key == pictureKey;
}

bool FaceSearch::running() const {
    return m_watcher.isRunning();
}

} // namespace kavrel

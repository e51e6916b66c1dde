#include "ThumbnailLoader.h"

#include "PhotoPicture.h"

#include "Failure.h"

#include <QMetaObject>

#include <algorithm>

namespace kavrel::batchwindow {

namespace {

// Two threads: enough to keep up with a view scrolled by hand, and few enough to leave the
// cores to a batch that runs.
constexpr int Threads = 2;

} // namespace

QImage MakeThumbnail(const ThumbnailSource& source, QSize size) {
    try {
        const PartialPicture picture = ReadPictureFile(source.file, [&](QSize full, bool scalable) {
            PictureDecode decode;
            if (!scalable)
                return decode;
            const QSizeF shown = source.crop.isEmpty() ? QSizeF(full) : source.crop.size();
            for (const int eighths : {1, 2, 4}) {
                if (shown.width() * eighths / 8.0 >= size.width() &&
                    shown.height() * eighths / 8.0 >= size.height()) {
                    decode.eighths = eighths;
                    break;
                }
            }
            return decode;
        });
        QImage part = picture.image;
        if (!source.crop.isEmpty()) {
            const double sx = double(picture.image.width()) / picture.fullSize.width();
            const double sy = double(picture.image.height()) / picture.fullSize.height();
            const QRect scaled = QRectF(source.crop.x() * sx, source.crop.y() * sy,
                                        source.crop.width() * sx, source.crop.height() * sy)
                                     .toAlignedRect() &
                                 picture.image.rect();
            part = picture.image.copy(scaled);
        }
        return part.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } catch (const Failure&) {
        return QImage();
    } catch (const std::bad_alloc&) {
        return QImage();
    }
}

// The waiting requests, shared with the threads that work on them (which may outlive a
// loader that is being deleted).
struct ThumbnailLoader::Queue {
    std::mutex mutex;
    struct Request {
        ThumbnailSource source;
        quint64 generation = 0; // a request made before clear() is not delivered
    };
    std::deque<Request> waiting; // newest first
    QSize size;
};

ThumbnailLoader::ThumbnailLoader(QSize size, QObject* parent)
    : QObject(parent), m_size(size), m_cache(Kept), m_queue(std::make_shared<Queue>()) {
    m_queue->size = size;
    m_pool.setMaxThreadCount(Threads);
}

ThumbnailLoader::~ThumbnailLoader() {
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->waiting.clear();
    }
    m_pool.waitForDone();
}

std::optional<QImage> ThumbnailLoader::thumbnail(const ThumbnailSource& source) {
    if (const QImage* made = m_cache.object(source.key))
        return *made;
    if (m_asked.contains(source.key))
        return std::nullopt;
    m_asked.insert(source.key);
    ++m_requested;
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->waiting.push_front({source, m_generation});
        while (m_queue->waiting.size() > MaxWaiting) {
            // Scrolled past long ago: asked again if it comes back into view.
            m_asked.remove(m_queue->waiting.back().source.key);
            m_queue->waiting.pop_back();
        }
    }
    startWork();
    return std::nullopt;
}

void ThumbnailLoader::startWork() {
    if (m_pool.activeThreadCount() >= Threads)
        return;
    // The loader outlives the work: its destructor empties the queue and waits for the pool.
    m_pool.start([this, queue = m_queue] {
        for (;;) {
            Queue::Request request;
            {
                std::lock_guard lock(queue->mutex);
                if (queue->waiting.empty())
                    return;
                request = queue->waiting.front();
                queue->waiting.pop_front();
            }
            const QImage image = MakeThumbnail(request.source, queue->size);
            QMetaObject::invokeMethod(
                this,
                [this, key = request.source.key, image, generation = request.generation] {
                    deliver(key, image, generation);
                },
                Qt::QueuedConnection);
        }
    });
}

void ThumbnailLoader::deliver(const QString& key, const QImage& image, quint64 generation) {
    if (generation != m_generation)
        return;
    m_asked.remove(key);
    ++m_made;
    m_cache.insert(key, new QImage(image), 1);
    emit ready(key);
}

void ThumbnailLoader::clear() {
    ++m_generation;
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->waiting.clear();
    }
    m_asked.clear();
    m_cache.clear();
}

} // namespace kavrel::batchwindow

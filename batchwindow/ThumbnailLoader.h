#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace kavrel::batchwindow {

// What a thumbnail shows: the part `crop` of a picture file (in its full upright pixels), or the
// whole file when the crop is empty.
struct ThumbnailSource {
    QString key;
    QString file;
    QRectF crop;
};

// The thumbnail of a source at most `size` (its aspect kept), read at the smallest JPEG scale
// that still gives it its pixels. Null when the file cannot be read.
QImage MakeThumbnail(const ThumbnailSource& source, QSize size);

// Thumbnails made on demand, off the user-interface thread, for a grid of thousands: only what
// the view asks for is made (what it shows), the latest asked first, and a backlog left by fast
// scrolling is dropped rather than worked through. What was made is kept for a while.
class ThumbnailLoader : public QObject {
    Q_OBJECT

public:
    explicit ThumbnailLoader(QSize size, QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    QSize size() const { return m_size; }
    // The thumbnail when it is made (null: the file could not be read); else nothing, and it
    // is asked for.
    std::optional<QImage> thumbnail(const ThumbnailSource& source);
    // How many thumbnails were asked for and made so far.
    int requested() const { return m_requested; }
    int made() const { return m_made; }
    // Forgets every thumbnail and request.
    void clear();

    // Requests waiting at most: the newest this many.
    static constexpr std::size_t MaxWaiting = 96;
    // Thumbnails kept.
    static constexpr int Kept = 600;

signals:
    void ready(const QString& key);

private:
    struct Queue;
    void startWork();
    void deliver(const QString& key, const QImage& image, quint64 generation);

    QSize m_size;
    QCache<QString, QImage> m_cache;
    QSet<QString> m_asked;
    std::shared_ptr<Queue> m_queue;
    QThreadPool m_pool;
    int m_requested = 0;
    int m_made = 0;
    quint64 m_generation = 0;
};

} // namespace kavrel::batchwindow

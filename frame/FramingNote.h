#pragma once

#include <QLabel>
#include <QStringList>

namespace kavrel {

// The line in which a window says what auto-frame found or could not do, laid along an edge of
// the view without blocking anything: hidden when it has nothing to say, and it takes no
// pointer events.
class FramingNote : public QLabel {
    Q_OBJECT
public:
    explicit FramingNote(QWidget* parent = nullptr);

    // Shows the lines, one under the other; none hides the note.
    void say(const QStringList& lines);
    QStringList lines() const { return m_lines; }
    // Lays the note along the bottom (or top) of `area`, in the parent's coordinates, as high
    // as its text.
    void placeAlong(const QRect& area, Qt::Edge edge = Qt::BottomEdge);

private:
    QStringList m_lines;
};

} // namespace kavrel

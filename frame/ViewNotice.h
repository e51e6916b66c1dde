#pragma once

#include <QLabel>
#include <QTimer>

namespace kavrel {

// A line over a window's view that tells what a command just did (保存并下一个: whose photo was
// saved, who is next) and goes again after a few seconds, so that the operator reads it without
// a box to close. Laid along the top of the view; takes no pointer events and no focus.
class ViewNotice : public QLabel {
    Q_OBJECT
public:
    static constexpr int ShownMs = 4000;

    explicit ViewNotice(QWidget* parent = nullptr);

    // Shows the text over `area` (the parent's coordinates) for ShownMs; empty hides it.
    void tell(const QString& text, const QRect& area);
    // Lays it again over a new area while it shows.
    void placeAlong(const QRect& area);

private:
    QTimer m_timer;
};

} // namespace kavrel

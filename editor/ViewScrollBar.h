#pragma once

#include <QScrollBar>

namespace kavrel {

// The view's scroll bar. Disabled (the picture fits the view on its axis), it keeps its value
// for when the picture grows past the view again, but draws no thumb: a thumb where nothing can
// be scrolled would say that something can.
class ViewScrollBar final : public QScrollBar {
public:
    explicit ViewScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kavrel

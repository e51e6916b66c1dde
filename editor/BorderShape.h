#pragma once

#include <QColor>
#include <QWidget>

namespace kavrel {

// A rectangle outline (sp_Border): a grey line two pixels wide along the widget's edges, drawn
// inside them. Transparent to the mouse, so presses and moves go to the widget beneath.
class BorderShape : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb Colour = 0x808080;
    static constexpr int LineWidthPixels = 2;

    explicit BorderShape(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kavrel

#pragma once

#include "AutoFrame.h"

#include <QSize>
#include <QWidget>

namespace kavrel {

// The thin crown, eye and chin lines of a profile's framing targets, laid over the frame (or
// over the cut or the still that takes its place) by the window: a sibling of the photo's box,
// never a child, so that no grab of the box and no rendering of the photo can contain them. It
// takes no pointer events: drags on the frame beneath go on as before.
class FrameGuides : public QWidget {
    Q_OBJECT
public:
    explicit FrameGuides(QWidget* parent = nullptr);

    // The lines for a photo of photoSize pixels; the widget's height stands for the photo's.
    void setTargets(const face::FramingTargets& targets, QSize photoSize);
    const face::FramingGuides& guides() const { return m_guides; }
    // A line's place in the widget's pixels, from its top.
    double lineY(double photoY) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    face::FramingGuides m_guides;
    QSize m_photoSize{1, 1};
};

} // namespace kavrel

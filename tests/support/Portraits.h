#pragma once

// Real photographs that Debian packages install, and the cases the face tests derive from them
// at test time. tools/setup.sh installs the packages.
//
// The portrait is Grace Hopper's official photograph (a US Navy photo in the public domain), as
// python-matplotlib-data ships it: 512 x 600, a frontal face with glasses, a cap, a flag behind.
// HandMarked() adds faces of three other people from two other packages. Crown, eyes and chin
// of each were marked by hand on enlargements with a pixel grid (tests/face/hand-marked.tsv).

#include "FaceDetection.h"

#include <QImage>
#include <QSize>

#include <vector>

namespace kavrel::face::test {

struct Portrait {
    QImage image;
    Eyes eyes;         // pupils, by hand
    double chinY = 0;  // by hand
    double crownY = 0; // top of the head (hair or cap) above the eyes' middle, by hand
    QString name;

    double headHeight() const { return chinY - crownY; }
};

Portrait GraceHopper();
// Every hand-marked face, Grace Hopper's first: different people, lights, backgrounds and poses.
std::vector<Portrait> HandMarked();
// A landscape with no one in it, and a busy garden (mate-backgrounds).
QImage Landscape();
QImage Garden();

// Derived cases. Each keeps the hand-checked points with the pixels.
Portrait Placed(const Portrait& portrait, QSize canvas, QPointF at, double scale,
                const QImage& background = {});
Portrait Darkened(const Portrait& portrait, double factor);
Portrait Blurred(const Portrait& portrait, int radius);
Portrait Flattened(const Portrait& portrait, double contrast); // contrast about the mean grey
Portrait Mirrored(const Portrait& portrait);
// The head and body of the portrait, cut along its outline, at `at` on `background` (the flag
// gone), which fills the canvas.
Portrait CutOut(const Portrait& portrait, const QImage& background, QSize canvas, QPointF at);
QImage SideBySide(const QImage& left, const QImage& right);
QImage PlainBackground(QSize size);

// The part `crop` of the picture at the photo's pixel size: what saving the framed part gives.
QImage Cut(const QImage& picture, const QRectF& crop, QSize photoSize);

} // namespace kavrel::face::test

#pragma once

// The batch window's side of the hand-over to the editor: a picture to correct, framed as the
// batch framed it, behind one function the editor provides, so that the window never sees the
// editor.

#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

namespace kavrel::batchwindow {

struct ReviewRequest {
    QString picture;   // the picture file, absolute
    QString profile;   // the output profile the batch framed it for
    QSize pictureSize; // its upright size, as the batch read it
    QRectF crop;       // what the batch framed, in its pixels; empty: nothing
    QStringList notes; // what the batch found wrong, for the editor's note line
    QString examinee;  // the examinee's number with a roster: the photo is saved for them
};

// Opens the request in the editor; false, and why, when it cannot (no editor is shown).
using ReviewOpener = std::function<bool(const ReviewRequest& request, QString* whyNot)>;

} // namespace kavrel::batchwindow

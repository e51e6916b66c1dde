#pragma once
// dlib's HOG face scan with the image pyramid's levels worked on side by side. The levels, the
// features, the filters, the thresholds and the non-maximum suppression are those of
// object_detector's own call, so the detections are the same, in about a third of the time on
// a processor with four cores or more.
//
// The levels run on `pool`, which must not be the pool of the calling thread: Qt's blocking
// calls wait for work they cannot run themselves, so a caller that holds the last thread of
// its own pool would wait for ever.
#include <dlib/image_processing/frontal_face_detector.h>

#include <QThreadPool>

#include <vector>

namespace kavrel::face {

std::vector<dlib::rect_detection> ScanPyramid(const dlib::frontal_face_detector& detector,
                                              const dlib::array2d<unsigned char>& image,
                                              QThreadPool& pool);

} // namespace kavrel::face

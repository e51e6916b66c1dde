#pragma once
// dlib's HOG face scan with the image pyramid's levels worked on side by side. The levels, the
// features, the filters, the thresholds and the non-maximum suppression are those of
// object_detector's own call, so the detections are the same, in about a third of the time on
// a processor with four cores or more.
#include <dlib/image_processing/frontal_face_detector.h>

#include <vector>

namespace kavrel::face {

std::vector<dlib::rect_detection> ScanPyramid(const dlib::frontal_face_detector& detector,
                                              const dlib::array2d<unsigned char>& image);

} // namespace kavrel::face

#include "PyramidScan.h"

#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <numeric>
#include <utility>

namespace kavrel::face {

namespace {

using Grey = dlib::array2d<unsigned char>;
using Scanner = dlib::frontal_face_detector::image_scanner_type;
using Pyramid = Scanner::pyramid_type;
using ScoredBox = std::pair<double, dlib::rectangle>;

// As the scanner counts its levels: each five sixths of the one above (Pyramid's step), on
// while a level is at least the scanner's smallest layer.
unsigned long levelCount(const Scanner& scanner, const Grey& image) {
    const Pyramid pyramid;
    dlib::rectangle rect = dlib::get_rect(image);
    unsigned long levels = 0;
    do {
        rect = pyramid.rect_down(rect);
        ++levels;
    } while (rect.width() >= scanner.get_min_pyramid_layer_width() &&
             rect.height() >= scanner.get_min_pyramid_layer_height() &&
             levels < scanner.get_max_pyramid_levels());
    return levels;
}

} // namespace

std::vector<dlib::rect_detection> ScanPyramid(const dlib::frontal_face_detector& detector,
                                              const Grey& image, QThreadPool& pool) {
    const Scanner& scanner = detector.get_scanner();
    const unsigned long levels = levelCount(scanner, image);

    const unsigned long filters = detector.num_detectors();
    const int cellSize = int(scanner.get_cell_size());
    const long windowWidth = long(scanner.get_fhog_window_width());
    const long windowHeight = long(scanner.get_fhog_window_height());
    const long boxWidth = windowWidth - 2 * long(scanner.get_padding());
    const long boxHeight = windowHeight - 2 * long(scanner.get_padding());
    const auto threshold = [&](unsigned long filter) {
        return detector.get_processed_w(filter).w(scanner.get_num_dimensions());
    };

    const Pyramid pyramid;
    dlib::array<Grey> reduced;
    reduced.set_max_size(levels - 1);
    reduced.set_size(levels - 1);

    // found[filter * levels + level]: that filter's boxes on that level.
    std::vector<std::vector<ScoredBox>> found(filters * levels);
    const auto scanLevel = [&](unsigned long level) {
        const auto& extractor = scanner.get_feature_extractor();
        dlib::array<dlib::array2d<float>> features;
        extractor(level == 0 ? image : reduced[level - 1], features, cellSize, int(windowHeight),
                  int(windowWidth));
        dlib::array2d<float> saliency;
        for (unsigned long filter = 0; filter < filters; ++filter) {
            const dlib::rectangle area = dlib::impl::apply_filters_to_fhog(
                detector.get_processed_w(filter).get_detect_argument(), features, saliency);
            const double atLeast = threshold(filter);
            std::vector<ScoredBox>& boxes = found[filter * levels + level];
            for (long r = area.top(); r <= area.bottom(); ++r)
                for (long c = area.left(); c <= area.right(); ++c) {
                    if (saliency[r][c] < atLeast)
                        continue;
                    const dlib::rectangle inFeatures =
                        dlib::centered_rect(dlib::point(c, r), boxWidth, boxHeight);
                    const dlib::rectangle onLevel = extractor.feats_to_image(
                        inFeatures, cellSize, int(windowHeight), int(windowWidth));
                    boxes.emplace_back(saliency[r][c], pyramid.rect_up(onLevel, level));
                }
        }
    };
    // The largest level starts at once. Each smaller one is reduced from the one above it, as
    // the scanner does, a chain that is cheap next to the features and filters, and once the
    // chain is made the smaller levels run side by side.
    QFuture<void> largest = QtConcurrent::run(&pool, [&] { scanLevel(0); });
    try {
        for (unsigned long level = 1; level < levels; ++level)
            pyramid(level == 1 ? image : reduced[level - 2], reduced[level - 1]);
        std::vector<unsigned long> smaller(levels - 1);
        std::iota(smaller.begin(), smaller.end(), 1ul);
        QtConcurrent::blockingMap(&pool, smaller, scanLevel);
    } catch (...) {
        // The largest level works on this frame's data: it must end before the data goes.
        largest.waitForFinished();
        throw;
    }
    largest.waitForFinished();

    // From here exactly as object_detector: each filter's boxes best first, then one box per
    // place.
    std::vector<dlib::rect_detection> candidates;
    for (unsigned long filter = 0; filter < filters; ++filter) {
        std::vector<ScoredBox> boxes;
        for (unsigned long level = 0; level < levels; ++level) {
            const std::vector<ScoredBox>& onLevel = found[filter * levels + level];
            boxes.insert(boxes.end(), onLevel.begin(), onLevel.end());
        }
        std::sort(boxes.rbegin(), boxes.rend(),
                  [](const ScoredBox& a, const ScoredBox& b) { return a.first < b.first; });
        for (const ScoredBox& box : boxes) {
            dlib::rect_detection candidate;
            candidate.detection_confidence = box.first - threshold(filter);
            candidate.weight_index = filter;
            candidate.rect = box.second;
            candidates.push_back(candidate);
        }
    }
    if (filters > 1)
        std::sort(candidates.rbegin(), candidates.rend());

    const dlib::test_box_overlap overlaps = detector.get_overlap_tester();
    std::vector<dlib::rect_detection> kept;
    for (const dlib::rect_detection& candidate : candidates) {
        const bool covered = std::any_of(kept.begin(), kept.end(), [&](const auto& k) {
            return overlaps(k.rect, candidate.rect);
        });
        if (!covered)
            kept.push_back(candidate);
    }
    return kept;
}

} // namespace kavrel::face

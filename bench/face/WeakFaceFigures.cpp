// The figures behind the rule that drops weak detections (WeakFaces): every detection's recheck
// score, its share of the surest face's score and its box's share of that face's height, on
// pictures made from the hand-marked portraits of tests/face/hand-marked.tsv with one or two
// real people in them. A detection whose box holds a person's hand-marked eyes is that person's
// face; any other is an extra one. Prints the pictures whose count is off or that had an extra
// detection (every picture with --all), then the range of each figure for the extra detections
// and for the real faces. Not a timing: the face tests check the rule on a few of these.
//
//   bench_weak_faces [--all]

#include "AutoFrame.h"
#include "FaceDetector.h"
#include "Portraits.h"

#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

using namespace kavrel::face;
using namespace kavrel::face::test;

namespace {

// One test picture with its known answer. The size of people is the number of faces the detector
// ought to count, and each point is in the pixels of image, so a picture built from others must
// carry its points along.
struct Picture {
    QString name;
    QImage image;
    std::vector<QPointF> people; // the eyes' middle of each person in it
    // Handed to detect() with the image: editorSmallest() for portraits and their variants,
    // PhotoSmallestFace for finished photos.
    double smallestFace = 0.0;
};

// As the editor looks for faces: down to one whose head the zoom can bring to the frame.
double editorSmallest(QSize size) {
    // A frame 210 pixels high, a zoom of at most five times and a head filling 60 % of the frame.
    return SmallestFaceToFill(size, 210.0, 5.0, 0.6);
}

// The suffix tells the variants of one portrait apart in the printed lines.
Picture one(const Portrait& p, const QString& suffix = {}) {
    return {p.name + suffix, p.image, {p.eyes.middle()}, editorSmallest(p.image.size())};
}

// The right person's point moves by the left image's width, because the joined picture has one
// coordinate system: with a left image 500 wide, eyes at x 200 in the right one are looked for at
// x 700. This relies on SideBySide setting the second image directly against the first.
Picture pair(const Portrait& left, const Portrait& right, const QString& suffix = {}) {
    const QImage image = SideBySide(left.image, right.image);
    return {left.name + QLatin1Char('+') + right.name + suffix,
            image,
            {left.eyes.middle(), right.eyes.middle() + QPointF(left.image.width(), 0)},
            editorSmallest(image.size())};
}

// The canvas has exactly the scaled size and the portrait sits at its corner, so no plain ground
// is added around it.
Portrait resized(const Portrait& p, double scale) {
    return Placed(p, (QSizeF(p.image.size()) * scale).toSize(), QPointF(), scale);
}

// A photo cut from the portrait where auto-frame frames it, with its eyes carried along.
std::optional<Picture> photoOf(const Portrait& p, QSize size, const QString& suffix) {
    // The crop comes from a real detection, so a portrait in which no face can be framed yields no
    // photo instead of a wrongly cut one.
    const AutoFramePlan plan =
        PlanAutoFrame(SharedFaceDetector()->detect(p.image), size, FramingTargets{});
    if (!plan.framing)
        return std::nullopt;
    const QRectF crop = plan.framing->crop;
    // From portrait to photo pixels: take off the crop's corner, then scale by photo size over
    // crop size. With a crop starting at x 100 and 300 wide, cut to 150 wide, eyes at x 250 land
    // at (250 - 100) * 150 / 300 = 75.
    const QPointF eyes((p.eyes.middle().x() - crop.left()) * size.width() / crop.width(),
                       (p.eyes.middle().y() - crop.top()) * size.height() / crop.height());
    return Picture{p.name + suffix, Cut(p.image, crop, size), {eyes}, PhotoSmallestFace};
}

// Builds everything before the first picture is measured, so all the images are held in memory
// together.
std::vector<Picture> pictures() {
    std::vector<Picture> all;
    const std::vector<Portrait> people = HandMarked();
    for (const Portrait& p : people) {
        const QSizeF size(p.image.size());
        all.push_back(one(p));
        // Counted in whole tenths so that no rounding error adds up and 3.0 is surely reached: 21
        // scales from 1.0 to 3.0, and 1.5 to 4.5 on the large canvas.
        for (int tenths = 10; tenths <= 30; ++tenths) {
            const double s = tenths / 10.0;
            const QString at = QStringLiteral(" x%1 ").arg(s);
            all.push_back(one(Placed(p, QSize(2400, 1800), QPointF(900, 0), s), at + "top"));
            // The corner is set so that the scaled portrait's centre falls on the canvas centre: a
            // 500 x 600 portrait at scale 2 starts at (700, 300).
            all.push_back(
                one(Placed(p, QSize(2400, 1800),
                           QPointF(1200 - size.width() * s / 2, 900 - size.height() * s / 2), s),
                    at + "middle"));
            all.push_back(one(Placed(p, QSize(6000, 4000), QPointF(2000, 1000), 1.5 * s),
                              QStringLiteral(" x%1 in 6000x4000").arg(1.5 * s)));
        }
        for (double s : {0.3, 0.5})
            all.push_back(one(Placed(p, QSize(3000, 2400), QPointF(500, 200), s),
                              QStringLiteral(" x%1").arg(s)));
        for (double k : {0.5, 0.25, 0.15, 0.1, 0.07, 0.05})
            all.push_back(one(Darkened(p, k), QStringLiteral(" light %1").arg(k)));
        for (double k : {0.5, 0.3, 0.15, 0.1})
            all.push_back(one(Flattened(p, k), QStringLiteral(" contrast %1").arg(k)));
        for (int r : {3, 5})
            all.push_back(one(Blurred(p, r), QStringLiteral(" blur %1").arg(r)));
        all.push_back(
            one(Flattened(Darkened(p, 0.15), 0.5), QStringLiteral(" light 0.15 contrast 0.5")));
        // The inner loop runs over the same list, p itself included, so both orders of two people
        // occur and each person is once the altered one beside every other.
        for (const Portrait& q : people) {
            all.push_back(pair(p, q));
            for (double k : {0.3, 0.15, 0.1})
                all.push_back(pair(p, Darkened(q, k), QStringLiteral(" light %1").arg(k)));
            all.push_back(pair(p, Blurred(q, 3), QStringLiteral(" blur 3")));
            all.push_back(pair(p, resized(q, 0.6), QStringLiteral(" x0.6")));
            all.push_back(pair(resized(p, 2.0), resized(q, 2.0), QStringLiteral(" x2")));
        }
    }
    std::vector<Picture> photos;
    for (const Portrait& p : people)
        for (const QSize size : {QSize(150, 210), QSize(300, 420), QSize(413, 579)})
            for (double k : {1.0, 0.3, 0.15}) {
                const QString suffix = QStringLiteral(" photo %1x%2 light %3")
                                           .arg(size.width())
                                           .arg(size.height())
                                           .arg(k);
                // The darkening comes before the framing, so the crop is also found on the dark
                // picture; light 1 uses the portrait untouched.
                if (const auto photo = photoOf(k < 1.0 ? Darkened(p, k) : p, size, suffix))
                    photos.push_back(*photo);
            }
    for (const Picture& a : photos) {
        all.push_back(a);
        // Comparing the names takes two photos in one order only and never a photo with itself.
        // The light is part of the name, so photos of different light, even of the same person,
        // are paired too.
        for (const Picture& b : photos)
            if (a.image.size() == b.image.size() && a.name < b.name) {
                const QImage image = SideBySide(a.image, b.image);
                all.push_back({a.name + QStringLiteral(" + ") + b.name,
                               image,
                               {a.people[0], b.people[0] + QPointF(a.image.width(), 0)},
                               PhotoSmallestFace});
            }
    }
    return all;
}

// Starting from the opposite infinities, the first value added becomes both low and high.
struct Range {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    int count = 0;
    void add(double v) {
        low = std::min(low, v);
        high = std::max(high, v);
        ++count;
    }
    void print(const char* what) const {
        if (count == 0)
            std::printf("  %-46s none\n", what);
        else
            std::printf("  %-46s %.2f - %.2f (%d)\n", what, low, high, count);
    }
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const bool all = argc > 1 && std::strcmp(argv[1], "--all") == 0;
    const auto detector = SharedFaceDetector();

    Range extraScore, extraShare, extraSize, aloneScore, secondScore, secondShare;
    int miscounted = 0, notFound = 0, pictureCount = 0;
    for (const Picture& picture : pictures()) {
        ++pictureCount;
        const FaceDetection detection = detector->detect(picture.image, picture.smallestFace);
        // Weak detections are kept beside the counted ones, since the figures must also cover what
        // the rule dropped.
        std::vector<std::pair<DetectedFace, bool>> found; // and whether it was counted
        for (const DetectedFace& face : detection.faces)
            found.push_back({face, true});
        for (const DetectedFace& face : detection.weakFaces)
            found.push_back({face, false});
        // Such a picture enters no range and is not among the miscounted; the summary gives it a
        // number of its own.
        if (found.empty()) {
            ++notFound;
            if (all)
                std::printf("%-50s no detection\n", qPrintable(picture.name));
            continue;
        }
        // Chosen among counted, weak and extra detections alike; one without a recheck score ranks
        // as 0.
        const auto surest = std::max_element(found.begin(), found.end(), [](auto& a, auto& b) {
            return a.first.recheck.value_or(0.0) < b.first.recheck.value_or(0.0);
        });
        const double bestScore = surest->first.recheck.value_or(0.0);
        const double bestHeight = surest->first.box.height();
        bool extra = false;
        std::vector<double> realScores;
        QString line;
        for (const auto& [face, counted] : found) {
            const double score = face.recheck.value_or(0.0);
            const bool real =
                std::any_of(picture.people.begin(), picture.people.end(),
                            [&face](QPointF eyes) { return face.box.contains(eyes); });
            if (real) {
                realScores.push_back(score);
            } else {
                // Both shares are relative to the surest detection: a score of 0.4 beside a best
                // of 0.8 gives 0.50.
                extra = true;
                extraScore.add(score);
                extraShare.add(score / bestScore);
                extraSize.add(face.box.height() / bestHeight);
            }
            // The two-string arg() fills %1 and %2 at once, then each call takes the lowest marker
            // left, so the calls must keep this order.
            line += QStringLiteral("  [%1 %2 recheck %3, %4 of surest, size %5]")
                        .arg(real ? QStringLiteral("face") : QStringLiteral("extra"),
                             counted ? QStringLiteral("counted") : QStringLiteral("weak"))
                        .arg(score, 0, 'f', 2)
                        .arg(score / bestScore, 0, 'f', 2)
                        .arg(face.box.height() / bestHeight, 0, 'f', 2);
        }
        // Reverse iterators sort from high to low: [0] is the surer face, [1] the less sure.
        std::sort(realScores.rbegin(), realScores.rend());
        if (picture.people.size() == 1 && !realScores.empty())
            aloneScore.add(realScores[0]);
        // Pairs in which only one face was detected have no second score and are left out.
        if (picture.people.size() == 2 && realScores.size() == 2) {
            secondScore.add(realScores[1]);
            secondShare.add(realScores[1] / realScores[0]);
        }
        // Only counted faces matter here: two people with one counted and one weak is off, while a
        // weak extra alone is not.
        const bool off = detection.faces.size() != picture.people.size();
        miscounted += off ? 1 : 0;
        if (all || off || extra)
            std::printf("%-50s %zu of %zu counted%s%s\n", qPrintable(picture.name),
                        detection.faces.size(), picture.people.size(), off ? " (OFF)" : "",
                        qPrintable(line));
    }
    std::printf("\n%d pictures: %d without any detection (the face too small to be looked for, "
                "or too blurred or dark), %d others with a count off\n",
                pictureCount, notFound, miscounted);
    std::printf("Extra detections:\n");
    extraScore.print("recheck score");
    extraShare.print("share of the surest face's score");
    extraSize.print("box height over the surest face's");
    std::printf("Real faces:\n");
    aloneScore.print("recheck score, alone in the picture");
    secondScore.print("recheck score, the less sure of two");
    secondShare.print("its share of the surer one's score");
    return 0;
}

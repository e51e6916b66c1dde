// One picture's road: the photo made from a reduced decode, or from a second read of its part
// at full scale, is the photo a full decode makes; and each step's failure is its row.

#include "PicturePipeline.h"
#include "BatchFixtures.h"

#include "FaceDetector.h"
#include "PhotoEncoding.h"
#include "PhotoPicture.h"
#include "PhotoRender.h"
#include "ProfileStore.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavrel::batch {
namespace {

using namespace test;

PhotoProfile preset(const char* name) {
    for (const PhotoProfile& profile : PresetProfiles()) {
        if (profile.name == QString::fromUtf8(name))
            return profile;
    }
    ADD_FAILURE() << "no preset " << name;
    return BuiltInProfile();
}

class PicturePipeline : public ::testing::Test {
protected:
    PictureOutcome process(const QString& picture, const QString& output, bool reduced,
                           const PhotoProfile& profile) {
        const PictureWork work{profile, *m_detector, false, reduced, nullptr};
        return ProcessPicture({picture, QFileInfo(picture).fileName(), output, QString()}, work);
    }

    QTemporaryDir m_folder;
    std::unique_ptr<face::FaceDetector> m_detector = face::SharedFaceDetector()->twin();
};

TEST_F(PicturePipeline, AReducedDecodeMakesThePhotoAFullDecodeMakes) {
    // A large head: the half-scale decode has pixels enough. A smaller one (near the quick
    // search's smallest face, so that the finer search looks again for rivals): its part is read
    // again at full scale. Either way the photo of the crop is
    // the one the full picture gives within the encoder's rounding.
    const PhotoProfile twoInch = preset("二寸");
    const struct {
        const char* name;
        QImage picture;
        bool halfScaleSuffices;
    } cases[] = {
        {"large face", PortraitPicture(QSize(2400, 3200), 4.0), true},
        {"smaller face", PortraitPicture(QSize(2400, 3200), 2.2), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        const QString picture = m_folder.filePath(name + QStringLiteral(".jpg"));
        ASSERT_EQ(WriteJpeg(c.picture, picture), QString());
        const QString fast = m_folder.filePath(name + QStringLiteral("-reduced.jpg"));
        const QString whole = m_folder.filePath(name + QStringLiteral("-full.jpg"));
        const PictureOutcome reduced = process(picture, fast, true, twoInch);
        const PictureOutcome full = process(picture, whole, false, twoInch);
        ASSERT_EQ(reduced.row.result, BatchResult::Written) << reduced.row.reason.toStdString();
        ASSERT_EQ(full.row.result, BatchResult::Written) << full.row.reason.toStdString();
        EXPECT_EQ(reduced.row.pictureSize, c.picture.size());
        EXPECT_EQ(reduced.bytes, FileBytes(fast));
        EXPECT_EQ(DecodedCropSuffices(reduced.row.crop, 0.5, twoInch.pixels), c.halfScaleSuffices)
            << reduced.row.crop.height();

        const QImage fromFull =
            RenderCrop(ReadPictureFile(picture), reduced.row.crop, twoInch.pixels, {});
        const auto encoded = EncodeForProfile(fromFull, twoInch);
        const auto& bytes = std::get<EncodedPhoto>(encoded).bytes;
        const QImage expected = QImage::fromData(bytes.data(), int(bytes.size()));
        const QImage made(fast);
        ASSERT_EQ(made.size(), twoInch.pixels);
        EXPECT_LT(MeanDifference(made, expected), 1.0);

        // The faces and the crown are found on a copy of other pixels: the crop moves by what
        // the detector and the crown's search make of them, never by a scale.
        const double rows = full.row.crop.height();
        EXPECT_NEAR(reduced.row.crop.top(), full.row.crop.top(), 0.1 * rows);
        EXPECT_NEAR(reduced.row.crop.left(), full.row.crop.left(), 0.1 * rows);
        EXPECT_NEAR(reduced.row.crop.height(), rows, 0.1 * rows);
    }
}

TEST_F(PicturePipeline, AProfileWithChecksSendsAFailingPhotoToReviewWithTheChecksNamed) {
    PhotoProfile strict = preset("一寸");
    strict.name = QStringLiteral("严格");
    // Darker than any face may be: the exposure check fails, the others pass.
    strict.face.checks.exposure = true;
    strict.face.checks.minFaceLuminance = 250.0;
    strict.face.checks.maxFaceLuminance = 255.0;
    strict.face.checks.faceCount = true;
    const QString picture = m_folder.filePath(QStringLiteral("dark.jpg"));
    ASSERT_EQ(WriteJpeg(GoodPicture(), picture), QString());
    const QString output = m_folder.filePath(QStringLiteral("out/dark.jpg"));
    const PictureOutcome outcome = process(picture, output, true, strict);
    EXPECT_EQ(outcome.row.result, BatchResult::NeedsReview);
    EXPECT_EQ(outcome.row.checksFailed, QStringList{QStringLiteral("太暗")});
    EXPECT_TRUE(outcome.row.reason.contains(u"脸部太暗")) << outcome.row.reason.toStdString();
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_GT(outcome.times.check.count(), 0);
}

TEST_F(PicturePipeline, AStoppedBatchLeavesThePictureWithNoRowAndNoFile) {
    const QString picture = m_folder.filePath(QStringLiteral("a.jpg"));
    ASSERT_EQ(WriteJpeg(GoodPicture(), picture), QString());
    const std::atomic<bool> stop{true};
    const PhotoProfile profile = preset("一寸");
    const PictureWork work{profile, *m_detector, false, true, &stop};
    const QString output = m_folder.filePath(QStringLiteral("out.jpg"));
    const PictureOutcome outcome =
        ProcessPicture({picture, QStringLiteral("a.jpg"), output, {}}, work);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_FALSE(QFileInfo::exists(output));
}

} // namespace
} // namespace kavrel::batch

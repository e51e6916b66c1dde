// Where 保存并下一个 puts a photo: the roster's file name in the photo folder, the retake
// question, the earlier photo kept through a failed save, and the record of the saved bytes.

#include "RosterSaveTarget.h"

#include "RosterFixtures.h"
#include "RosterSession.h"

#include "Failure.h"
#include "PhotoSaveCommand.h"
#include "ProfileStore.h"
#include "ScriptedDialogs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace kavrel::desk {
namespace {

// Checks a roster photo save from end to end: a real store, a real photo folder and the real save
// command, with only the camera image and the dialogs scripted. Each save calls up an examinee,
// builds a target for the session and folder, and runs the command; the tests then compare the
// returned outcome, the bytes on disk, the questions asked and the store's record. Answers must be
// queued before the save that asks for them. Questions and messages pile up in the fixture until
// cleared, so the expected counts depend on where a test clears them.
QImage photoOf(QSize size, QRgb colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

roster::Examinee examinee(const char* number, const char* name) {
    roster::Examinee one;
    one.number = QString::fromUtf8(number);
    one.name = QString::fromUtf8(name);
    return one;
}

// Returns empty bytes when the file cannot be opened, so a lost photo shows up as a mismatch with
// the earlier, non-empty contents.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SaveTarget : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_data.isValid());
        ASSERT_TRUE(QDir(m_data.path()).mkdir(QStringLiteral("photos")));
        m_folder = m_data.filePath(QStringLiteral("photos"));
        roster::StoreError error;
        m_config = roster::test::SqliteSessionConfig(m_data.path(), QStringLiteral("desk-1"));
        m_session = roster::RosterSession::open(m_config, &error);
        ASSERT_TRUE(m_session) << error.message.toStdString();
        // Straight into the store: an import would have refused the unsafe numbers.
        const QList<roster::Examinee> examinees = {
            examinee("A001", "张三"),   examinee("A002", "李四"), examinee("../A003", "王五"),
            examinee("x/A004", "赵六"), examinee("CON", "钱七"),
        };
        ASSERT_TRUE(roster::test::OpenStore(m_config.store)->importExaminees(examinees).ok());
    }

    // A save of what source shows for the examinee called up, as 保存并下一个 runs it.
    SaveOutcome save(const QString& number, const PhotoProfile& profile, const QImage& photo,
                     std::optional<roster::RecordResult>* record = nullptr) {
        EXPECT_TRUE(roster::test::CallUp(*m_session, number).ok());
        PhotoSource source;
        source.grabView = [photo] {
            return photo;
        };
        source.renderPhoto = source.grabView;
        RosterSaveTarget target(*m_session, m_folder, source.grabView);
        const SaveOutcome outcome = RunPhotoSave(nullptr, target, profile, source);
        if (record)
            *record = target.record();
        EXPECT_TRUE(m_session->waitIdle());
        return outcome;
    }
    QString photo(const char* name) const { return QDir(m_folder).filePath(QLatin1String(name)); }
    QStringList everything() const {
        return QDir(m_data.path())
                   .entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                              QDir::NoDotAndDotDot) +
               QStringList{QDir(m_data.filePath(QStringLiteral("x"))).exists() ? "x/" : ""};
    }

    test::ScriptedDialogs m_dialogs;
    QTemporaryDir m_data;
    QString m_folder;
    roster::SessionConfig m_config;
    std::unique_ptr<roster::RosterSession> m_session;
};

TEST_F(SaveTarget, ARetakeThatFailsKeepsTheEarlierPhotoOnEitherRoad) {
    const struct {
        PhotoProfile profile;
        const char* number;
    } roads[] = {{BuiltInProfile(), "A001"}, {PresetProfiles()[0], "A002"}};
    for (const auto& road : roads) {
        const PhotoProfile& profile = road.profile;
        SCOPED_TRACE(profile.name.toStdString());
        const QString number = QString::fromLatin1(road.number);
        const QString file = QDir(m_folder).filePath(number + QStringLiteral(".jpg"));
        std::optional<roster::RecordResult> record;
        ASSERT_EQ(save(number, profile, photoOf(profile.pixels, qRgb(200, 30, 30)), &record),
                  SaveOutcome::Saved);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->outcome, roster::RecordOutcome::Queued) << record->message.toStdString();
        EXPECT_EQ(m_session->pendingRecordCount(), 0) << "written by the time the save is done";
        const QByteArray earlier = fileBytes(file);
        EXPECT_EQ(QImageReader(file).size(), profile.pixels);
        const auto found = roster::test::OpenStore(m_config.store)->find(number);
        ASSERT_TRUE(found.ok() && found.value);
        EXPECT_EQ(found.value->photo.fileName, number + QStringLiteral(".jpg"));
        EXPECT_EQ(found.value->photo.size, earlier.size());
        EXPECT_EQ(found.value->photo.sha256,
                  QString::fromLatin1(
                      QCryptographicHash::hash(earlier, QCryptographicHash::Sha256).toHex()));

        // The retake is agreed to, then its photo cannot be made: the earlier one stays whole,
        // nothing is left beside it, and the roster still has the earlier record.
        m_dialogs.answerQuestion(true);
        EXPECT_THROW(save(number, profile, QImage()), Failure);
        ASSERT_EQ(m_dialogs.questions().size(), 1u);
        EXPECT_EQ(fileBytes(file), earlier);
        EXPECT_EQ(roster::test::FindExaminee(m_config.store, number)->photo.sha256,
                  found.value->photo.sha256);
        m_session->releaseCurrent();
        ASSERT_TRUE(m_session->waitIdle());
        m_dialogs.clear();
    }
    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"A001.jpg", "A002.jpg"}));
}

TEST_F(SaveTarget, AnExamineeWhoseValuesMakeNoSafeFileNameIsNeverSaved) {
    for (const char* number : {"../A003", "x/A004", "CON"}) {
        SCOPED_TRACE(number);
        m_dialogs.clear();
        EXPECT_EQ(save(QString::fromUtf8(number), BuiltInProfile(), photoOf({150, 210}, 0)),
                  SaveOutcome::Cancelled);
        ASSERT_EQ(m_dialogs.messages().size(), 1u);
        EXPECT_TRUE(m_dialogs.messageTexts()[0].contains(QStringLiteral("的照片不能保存")))
            << m_dialogs.messageTexts()[0].toStdString();
        EXPECT_TRUE(QDir(m_folder).isEmpty());
        // Nothing beside the photo folder either.
        EXPECT_TRUE(everything().filter(QStringLiteral("A00")).isEmpty())
            << everything().join(u' ').toStdString();
    }
    // The examinee stays called up; nothing was recorded.
    EXPECT_FALSE(roster::test::FindExaminee(m_config.store, QStringLiteral("CON"))->hasPhoto);
}

TEST_F(SaveTarget, AFileAlreadyUnderTheNameIsShownAndKeptUnlessReplaced) {
    ASSERT_TRUE(photoOf({150, 210}, qRgb(20, 160, 40)).save(photo("A001.jpg"), "JPEG"));
    const QByteArray planted = fileBytes(photo("A001.jpg"));
    m_dialogs.answerQuestion(false);
    EXPECT_EQ(save(QStringLiteral("A001"), BuiltInProfile(), photoOf({150, 210}, 0)),
              SaveOutcome::Cancelled);
    ASSERT_EQ(m_dialogs.questions().size(), 1u);
    const PictureQuestion& question = m_dialogs.questions()[0];
    EXPECT_TRUE(question.text.contains(QStringLiteral("A001.jpg")));
    EXPECT_TRUE(question.text.contains(QStringLiteral("A001 张三")));
    EXPECT_EQ(question.first.size(), QSize(150, 210));
    EXPECT_EQ(question.second.size(), QSize(150, 210));
    EXPECT_EQ(question.yes, QStringLiteral("替换"));
    EXPECT_EQ(question.no, QStringLiteral("取消"));
    EXPECT_EQ(fileBytes(photo("A001.jpg")), planted);
    EXPECT_FALSE(roster::test::FindExaminee(m_config.store, QStringLiteral("A001"))->hasPhoto);

#ifdef Q_OS_UNIX
    // A FIFO under the name is asked about but never read (reading it would never end).
    ASSERT_EQ(::mkfifo(QFile::encodeName(photo("A002.jpg")).constData(), 0600), 0);
    m_dialogs.answerQuestion(false);
    EXPECT_EQ(save(QStringLiteral("A002"), BuiltInProfile(), photoOf({150, 210}, 0)),
              SaveOutcome::Cancelled);
    ASSERT_EQ(m_dialogs.questions().size(), 2u);
    EXPECT_TRUE(m_dialogs.questions()[1].first.isNull());
#endif
    EXPECT_EQ(m_dialogs.unexpectedDialogs(), 0);
}

// The picture left from the examinee before, or one file opened twice: a photo whose file would
// be byte for byte the one recorded for another examinee is saved only when the operator says so,
// on either road; the question names and shows both. An examinee's own retake is no such case.
TEST_F(SaveTarget, APhotoIdenticalToAnotherExamineesIsSavedOnlyWhenAskedToOnEitherRoad) {
    ASSERT_TRUE(roster::test::OpenStore(m_config.store)
                    ->importExaminees({examinee("A005", "孙八"), examinee("A006", "周九")})
                    .ok());
    const struct {
        PhotoProfile profile;
        const char* first;
        const char* second;
        const char* secondName;
    } roads[] = {{BuiltInProfile(), "A001", "A002", "李四"},
                 {PresetProfiles()[0], "A005", "A006", "周九"}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.profile.name.toStdString());
        m_dialogs.clear();
        const QImage same = photoOf(road.profile.pixels, qRgb(200, 30, 30));
        const QString first = QString::fromLatin1(road.first);
        const QString second = QString::fromLatin1(road.second);
        ASSERT_EQ(save(first, road.profile, same), SaveOutcome::Saved);
        // The examinee's own retake with the same photo asks only about the retake.
        m_dialogs.answerQuestion(true);
        EXPECT_EQ(save(first, road.profile, same), SaveOutcome::Saved);
        ASSERT_EQ(m_dialogs.questions().size(), 1u);
        EXPECT_EQ(m_dialogs.questions()[0].yes, QStringLiteral("替换"));
        m_dialogs.clear();

        m_dialogs.answerQuestion(false);
        EXPECT_EQ(save(second, road.profile, same), SaveOutcome::Declined);
        ASSERT_EQ(m_dialogs.questions().size(), 1u);
        const PictureQuestion& question = m_dialogs.questions()[0];
        EXPECT_TRUE(question.text.contains(first)) << qPrintable(question.text);
        EXPECT_TRUE(question.text.contains(second + u' ' + QString::fromUtf8(road.secondName)))
            << qPrintable(question.text);
        EXPECT_TRUE(question.firstCaption.contains(first));
        EXPECT_EQ(question.first.size(), road.profile.pixels); // the photo saved before
        EXPECT_TRUE(question.secondCaption.contains(second));
        EXPECT_EQ(question.second.size(), road.profile.pixels);
        EXPECT_EQ(question.yes, QStringLiteral("仍然保存"));
        EXPECT_EQ(question.no, QStringLiteral("取消"));
        EXPECT_FALSE(QFile::exists(QDir(m_folder).filePath(second + QStringLiteral(".jpg"))));
        EXPECT_FALSE(roster::test::FindExaminee(m_config.store, second)->hasPhoto);
        EXPECT_EQ(m_session->current()->examinee.number, second);

        // Another photo goes on without a question; the same one, when the operator says so.
        EXPECT_EQ(save(second, road.profile, photoOf(road.profile.pixels, qRgb(30, 30, 200))),
                  SaveOutcome::Saved);
        EXPECT_EQ(m_dialogs.questions().size(), 1u);
        m_dialogs.answerQuestion(true); // 替换 the photo just saved
        m_dialogs.answerQuestion(true); // 仍然保存
        EXPECT_EQ(save(second, road.profile, same), SaveOutcome::Saved);
        ASSERT_EQ(m_dialogs.questions().size(), 3u);
        EXPECT_EQ(m_dialogs.questions()[1].yes, QStringLiteral("替换"));
        EXPECT_EQ(roster::test::FindExaminee(m_config.store, second)->photo.sha256,
                  roster::test::FindExaminee(m_config.store, first)->photo.sha256);
        EXPECT_EQ(m_dialogs.unexpectedDialogs(), 0);
    }
}

} // namespace
} // namespace kavrel::desk

/*
 * Finds the file for the called-up examinee's photo, asks the operator about doubtful cases and
 * hands the saved photo to the session for recording. choosePath must come first: it leaves the
 * path in m_path and the examinee's number in m_number. acceptPhoto and photoSaved compare that
 * number with the session's current examinee, who may have changed in between, and refuse on a
 * mismatch. photoSaved leaves its result in m_record, from which savedText words its message.
 */
#include "RosterSaveTarget.h"

#include "Dialogs.h"
#include "PhotoSaveCommand.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QImageReader>
#include <QTimer>

#include <memory>

namespace kavrel::desk {

namespace {

void tell(QWidget* parent, const QString& text) {
    AppDialogs().message(parent, text, MessageIcon::Warning);
}

QString examineeText(const roster::Examinee& examinee) {
    return QStringLiteral("%1 %2").arg(examinee.number, examinee.name);
}

// The picture in a file of the photo folder, or null. Only a regular file (or a link to one) is
// read: a FIFO or a device planted under the name would block or never end.
QImage readPhoto(const QString& path) {
    if (!QFileInfo(path).isFile())
        return QImage();
    QImageReader reader(path);
    return reader.read();
}

} // namespace

QString NobodyCalledUpText() {
    return QStringLiteral("还没有叫到考生：请先叫下一位考生（名单的“下一个”），核对本人后再保存。");
}

// The folder is made absolute because choosePath compares it as text with the absolute folder of
// the file it is about to name. The session is held by reference and must outlive this target.
RosterSaveTarget::RosterSaveTarget(roster::RosterSession& session, QString photoFolder,
                                   std::function<QImage()> newPhoto)
    : m_session(session), m_photoFolder(QDir(photoFolder).absolutePath()),
      m_newPhoto(std::move(newPhoto)) {}

std::optional<QString> RosterSaveTarget::choosePath(QWidget* parent, const PhotoProfile&) {
    const std::optional<roster::ExamineeRecord>& current = m_session.current();
    if (!current) {
        tell(parent, NobodyCalledUpText());
        return std::nullopt;
    }
    const roster::FileNameResult name =
        m_session.targetFileName(QString::fromLatin1(PhotoExtension));
    const QString path = QDir(m_photoFolder).filePath(name.fileName);
    // The name's own checks keep it one plain file name; the path is checked once more, so that
    // no fault there can ever write outside the photo folder.
    const QFileInfo place(path);
    // A name such as "sub/a.jpg" fails here, since fileName() gives only "a.jpg". The message
    // carries the session's own reason when the name was refused, and a general one when only the
    // path check failed.
    if (!name.ok() || place.absolutePath() != m_photoFolder || place.fileName() != name.fileName) {
        tell(parent,
             QStringLiteral("考生 %1 的照片不能保存：%2。请在名单里更正这位考生后重新导入。")
                 .arg(examineeText(current->examinee),
                      name.ok() ? QStringLiteral("文件名不安全") : name.error));
        return std::nullopt;
    }
    // askToReplace reads m_path, so it is set before the question; a cancel clears it, so that
    // path() does not name a file the operator declined.
    m_path = path;
    if (!askToReplace(parent, *current)) {
        m_path.clear();
        return std::nullopt;
    }
    m_number = current->examinee.number;
    return m_path;
}

bool RosterSaveTarget::askToReplace(QWidget* parent, const roster::ExamineeRecord& examinee) {
    const QFileInfo target(m_path);
    // exists() follows links and is false for a link whose target is gone; isSymLink() catches
    // that case, so the name still counts as taken.
    const bool fileThere = target.exists() || target.isSymLink();
    if (!examinee.hasPhoto && !fileThere)
        return true;

    // The recorded photo, where it is a safe name here; else whatever holds the new name.
    QString earlierPath = m_path;
    if (examinee.hasPhoto && roster::UnsafeFileNameReason(examinee.photo.fileName).isEmpty())
        earlierPath = QDir(m_photoFolder).filePath(examinee.photo.fileName);
    const QImage earlier = readPhoto(earlierPath);

    PictureQuestion question;
    QString caption;
    if (examinee.hasPhoto) {
        question.text = QStringLiteral("考生 %1 已有照片。用新照片替换它吗？")
                            .arg(examineeText(examinee.examinee));
        const roster::PhotoRecord& photo = examinee.photo;
        caption = QStringLiteral("原有照片 %1\n%2 拍于 %3")
                      .arg(photo.fileName, photo.desk,
                           QDateTime::fromMSecsSinceEpoch(photo.takenAtMs)
                               .toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    } else {
        question.text =
            QStringLiteral(
                "照片文件夹里已有 %1，名单里却没有考生 %2 的照片记录。用新照片替换它吗？")
                .arg(target.fileName(), examineeText(examinee.examinee));
        caption = QStringLiteral("已有文件 %1").arg(target.fileName());
    }
    // Without a picture the question is still asked; the caption tells a file that is here but
    // cannot be decoded from one that is not on this machine.
    if (earlier.isNull())
        caption += QFileInfo(earlierPath).exists() ? QStringLiteral("（无法显示）")
                                                   : QStringLiteral("（不在这台电脑上）");
    question.first = earlier;
    question.firstCaption = caption;
    question.second = m_newPhoto ? m_newPhoto() : QImage();
    question.secondCaption = QStringLiteral("新照片");
    question.yes = QString::fromUtf8(ReplaceText);
    question.no = QString::fromUtf8(CancelText);
    return AppDialogs().askAboutPictures(parent, question);
}

QList<roster::ExamineeRecord> RosterSaveTarget::photoOwners(const QString& sha256) {
    // Asked of the roster through the session's link: this thread runs its events meanwhile
    // (the operator's keys wait until the answer), for no longer than the link takes to call
    // the server unanswering; then what this desk knows from the roster copy and its kept records.
    struct Answer {
        bool done = false;
        QList<roster::ExamineeRecord> owners;
        QEventLoop* loop = nullptr;
    };
    // Shared with the callback, which may run after this method has returned: a late answer then
    // lands in a live object and not in a dead stack frame.
    auto answer = std::make_shared<Answer>();
    m_session.findPhotoOwners(sha256, [answer](const QList<roster::ExamineeRecord>& owners, bool) {
        answer->done = true;
        answer->owners = owners;
        if (answer->loop)
            answer->loop->quit();
    });
    // The callback may already have run inside findPhotoOwners; a loop started then would have
    // nothing but the timeout to end it.
    if (!answer->done) {
        QEventLoop loop;
        answer->loop = &loop;
        QTimer::singleShot(m_session.config().link.noAnswerAfter, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        // Cleared before the loop goes out of scope, so that a late answer does not call quit() on
        // a destroyed object.
        answer->loop = nullptr;
    }
    return answer->done ? answer->owners : m_session.photoOwnersKnownHere(sha256);
}

bool RosterSaveTarget::acceptPhoto(QWidget* parent,
                                   const std::function<std::vector<std::uint8_t>()>& bytes) {
    if (!m_session.current() || !bytes)
        return true;
    const std::vector<std::uint8_t> photo = bytes();
    if (photo.empty())
        return true;
    // The digest covers the encoded file, so the same picture encoded differently does not match.
    const QString digest = roster::PhotoSha256(
        QByteArray(reinterpret_cast<const char*>(photo.data()), qsizetype(photo.size())));
    const QList<roster::ExamineeRecord> owners = photoOwners(digest);
    // The session went on while the roster was asked.
    const std::optional<roster::ExamineeRecord>& current = m_session.current();
    // The path was chosen for m_number. With somebody else called up by now, the photo would go
    // under one examinee's file name while another is at the desk.
    if (!current || current->examinee.number != m_number) {
        tell(parent, QStringLiteral("叫到的考生已经换了人：照片没有保存，请核对后再保存"));
        return false;
    }
    // The called-up examinee's own entry is skipped, as saving the same photo again for its owner
    // is no mix-up. The first other owner decides: with owners A, B and C and A called up, the
    // question names B and its answer is returned without going on to C.
    for (const roster::ExamineeRecord& other : owners) {
        if (other.examinee.number == current->examinee.number)
            continue;
        PictureQuestion question;
        question.text =
            QStringLiteral("这张照片与考生 %1 已保存的照片完全相同。\n"
                           "它真是考生 %2 本人的照片吗？不是的话请取消，再为 %2 打开或拍摄照片。")
                .arg(examineeText(other.examinee).trimmed(), examineeText(current->examinee));
        const roster::PhotoRecord& record = other.photo;
        question.first = roster::UnsafeFileNameReason(record.fileName).isEmpty()
                             ? readPhoto(QDir(m_photoFolder).filePath(record.fileName))
                             : QImage();
        question.firstCaption = QStringLiteral("%1 的照片 %2")
                                    .arg(examineeText(other.examinee).trimmed(), record.fileName);
        // A copy read from this desk's file may not know where and when.
        if (!record.desk.isEmpty() && record.takenAtMs > 0)
            question.firstCaption +=
                QStringLiteral("\n%1 拍于 %2")
                    .arg(record.desk, QDateTime::fromMSecsSinceEpoch(record.takenAtMs)
                                          .toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        question.second = m_newPhoto ? m_newPhoto() : QImage();
        question.secondCaption =
            QStringLiteral("要保存为 %1 的照片").arg(examineeText(current->examinee));
        question.yes = QString::fromUtf8(SaveAnywayText);
        question.no = QString::fromUtf8(CancelText);
        return AppDialogs().askAboutPictures(parent, question);
    }
    return true;
}

// Failed is tested before the message because a failed record carries a message too; that text is
// left to the box RunSaveAndNext shows afterwards.
QString RosterSaveTarget::savedText() const {
    const QString saved = QString::fromUtf8(SaveSucceededText);
    if (!m_record)
        return saved;
    if (m_record->outcome == roster::RecordOutcome::Failed)
        return saved + QStringLiteral("\n但名单没有记下它，见下一条消息。");
    if (!m_record->message.isEmpty())
        return saved + QStringLiteral("\n") + m_record->message + QStringLiteral("。");
    return saved + QStringLiteral("\n记录正在写入名单（见名单面板）。");
}

void RosterSaveTarget::photoSaved(const SavedPhoto& photo) {
    const QString fileName = QFileInfo(photo.path).fileName();
    const std::optional<roster::ExamineeRecord>& current = m_session.current();
    // The file is already in place here, so a change of examinee can no longer stop the save. It
    // becomes a Failed result instead, and the photo is not recorded under the wrong person.
    if (!current || current->examinee.number != m_number) {
        m_record = roster::RecordResult{
            roster::RecordOutcome::Failed,
            QStringLiteral("照片已保存为 %1，但叫到的考生已经换了人，名单没有记下它")
                .arg(fileName)};
        return;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(photo.bytes.data()),
                           qsizetype(photo.bytes.size()));
    m_record = m_session.recordSaved(fileName, bytes);
}

} // namespace kavrel::desk

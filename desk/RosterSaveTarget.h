#pragma once

#include "RosterSession.h"

#include "SaveTarget.h"

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

namespace kavrel::desk {

// Where 保存并下一个 puts a photo: the file the roster names for the examinee called up, in the
// photo folder, without a dialog. A roster value never becomes a path except as a file name that
// PhotoFileName has checked; an examinee whose values make no safe name cannot be saved. When the
// examinee already has a photo (or a file holds the name), the operator first sees it beside the
// new one and chooses 替换 or 取消. The old photo is never deleted first: the new file replaces it
// only once complete, so a retake that fails keeps the earlier photo. Once in place, the photo is
// recorded in the roster with its size and SHA-256.
class RosterSaveTarget final : public SaveTarget {
public:
    // Every profile writes a JPEG file.
    static constexpr const char* PhotoExtension = ".jpg";

    // newPhoto: the photo about to be saved, for the retake question.
    RosterSaveTarget(roster::RosterSession& session, QString photoFolder,
                     std::function<QImage()> newPhoto);

    // Refuses (with its message, returning nothing) when nobody is called up or the name is not
    // safe; asks before an earlier photo is replaced.
    std::optional<QString> choosePath(QWidget* parent, const PhotoProfile& profile) override;
    bool deletesOldPhotoFirst() const override { return false; }
    // A photo whose file would be the very one already recorded for another examinee of the
    // roster (the previous person's picture left in the view, a file opened twice) is saved only
    // when the operator says so, in a question that names both and shows both. While the server
    // is away (or does not answer at once) the roster copy and this desk's kept records are
    // looked in instead.
    bool acceptPhoto(QWidget* parent,
                     const std::function<std::vector<std::uint8_t>()>& bytes) override;
    void photoSaved(const SavedPhoto& photo) override;
    QString path() const override { return m_path; }
    // Says where the record stands: being written, or kept on this machine while the roster
    // cannot be reached; never that it is written.
    QString savedText() const override;

    // How recording the saved photo went; nothing before a photo is saved.
    const std::optional<roster::RecordResult>& record() const { return m_record; }

    static constexpr const char* ReplaceText = "替换";
    static constexpr const char* CancelText = "取消";
    static constexpr const char* SaveAnywayText = "仍然保存";

private:
    bool askToReplace(QWidget* parent, const roster::ExamineeRecord& examinee);
    QList<roster::ExamineeRecord> photoOwners(const QString& sha256);

    roster::RosterSession& m_session;
    QString m_photoFolder;
    std::function<QImage()> m_newPhoto;
    QString m_number;
    QString m_path;
    std::optional<roster::RecordResult> m_record;
};

// The text that says nobody is called up yet.
QString NobodyCalledUpText();

} // namespace kavrel::desk

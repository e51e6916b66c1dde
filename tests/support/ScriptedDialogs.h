#pragma once

#include "Dialogs.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

namespace kavrel::test {

// Dialogs whose answers a test scripts in advance. A dialog asked for without a scripted answer
// is answered with Cancel and counted in unexpectedDialogs, so a test never blocks.
class ScriptedDialogs final : public Dialogs {
public:
    struct Message {
        QString text;
        MessageIcon icon;
    };
    // What a dialog was asked to show (the open dialog has no extension, name or question).
    struct FileRequest {
        QString filter;
        QString defaultExtension;
        QString startFolder;
        QString proposedName;
        bool confirmOverwrite = false;
    };

    // Installs itself as the application's dialogs; the destructor restores the real ones.
    ScriptedDialogs();
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // Scripted answers, taken in order: a file name, or std::nullopt for Cancel.
    void answerOpen(const QString& file) { m_openAnswers.push_back({false, file}); }
    void answerOpen(std::nullopt_t) { m_openAnswers.push_back({}); }
    void answerSave(const QString& file) { m_saveAnswers.push_back({false, file}); }
    void answerSave(std::nullopt_t) { m_saveAnswers.push_back({}); }
    void answerFolder(const QString& folder) { m_folderAnswers.push_back({false, folder}); }
    // The answer to the next question about two pictures: true for its yes button.
    void answerQuestion(bool yes) { m_questionAnswers.push_back(yes); }

    const std::vector<Message>& messages() const { return m_messages; }
    QStringList messageTexts() const;
    const std::vector<FileRequest>& openRequests() const { return m_openRequests; }
    const std::vector<FileRequest>& saveRequests() const { return m_saveRequests; }
    const std::vector<PictureQuestion>& questions() const { return m_questions; }
    int unexpectedDialogs() const { return m_unexpected; }
    void clear();

    void message(QWidget* parent, const QString& text, MessageIcon icon) override;
    std::optional<QString> openFileName(QWidget* parent, const QString& filter) override;
    std::optional<QString> saveFileName(QWidget* parent, const QString& filter,
                                        const QString& defaultExtension) override;
    std::optional<QString> askOpenFile(QWidget* parent, const OpenFileRequest& request) override;
    std::optional<QString> askSaveFile(QWidget* parent, const SaveFileRequest& request) override;
    std::optional<QString> askFolder(QWidget* parent, const QString& title,
                                     const QString& startFolder) override;
    const QStringList& folderTitles() const { return m_folderTitles; }
    // Unscripted: no, counted as unexpected.
    bool askAboutPictures(QWidget* parent, const PictureQuestion& question) override;

private:
    struct Answer {
        bool cancelled = true;
        QString file;
    };
    std::optional<QString> take(std::deque<Answer>& answers);

    std::deque<Answer> m_openAnswers;
    std::deque<Answer> m_saveAnswers;
    std::deque<Answer> m_folderAnswers;
    QStringList m_folderTitles;
    std::deque<bool> m_questionAnswers;
    std::vector<PictureQuestion> m_questions;
    std::vector<Message> m_messages;
    std::vector<FileRequest> m_openRequests;
    std::vector<FileRequest> m_saveRequests;
    int m_unexpected = 0;
};

// Empties both settings files of the temporary store that the test main set up.
void ClearSettings();

} // namespace kavrel::test

/*
 * Stands in for the application's dialogs during a test: requests are recorded and answered from
 * queues that the test filled beforehand. The constructor registers the object through
 * SetAppDialogs, so code under test reaches it without being handed it. Open, save and folder
 * requests note what was asked and then draw from their own queue through take(), while picture
 * questions keep a separate queue of booleans. Messages are recorded and need no answer. Answers
 * have to be queued before the code that asks runs.
 */
#include "ScriptedDialogs.h"

#include <QSettings>

namespace kavrel::test {

ScriptedDialogs::ScriptedDialogs() {
    SetAppDialogs(this);
}

ScriptedDialogs::~ScriptedDialogs() {
    SetAppDialogs(nullptr);
}

QStringList ScriptedDialogs::messageTexts() const {
    QStringList texts;
    for (const Message& message : m_messages)
        texts << message.text;
    return texts;
}

void ScriptedDialogs::clear() {
    m_openAnswers.clear();
    m_saveAnswers.clear();
    m_folderAnswers.clear();
    m_folderTitles.clear();
    m_questionAnswers.clear();
    m_questions.clear();
    m_messages.clear();
    m_openRequests.clear();
    m_saveRequests.clear();
    m_unexpected = 0;
}

void ScriptedDialogs::message(QWidget*, const QString& text, MessageIcon icon) {
    m_messages.push_back({text, icon});
}

// The older call is turned into a request with an empty start folder, so both ways of asking share
// one queue and one record.
std::optional<QString> ScriptedDialogs::openFileName(QWidget* parent, const QString& filter) {
    return askOpenFile(parent, {filter, QString()});
}

std::optional<QString> ScriptedDialogs::saveFileName(QWidget* parent, const QString& filter,
                                                     const QString& defaultExtension) {
    return askSaveFile(parent, {filter, defaultExtension, QString(), QString(), false});
}

std::optional<QString> ScriptedDialogs::askOpenFile(QWidget*, const OpenFileRequest& request) {
    m_openRequests.push_back({request.filter, QString(), request.startFolder, QString(), false});
    return take(m_openAnswers);
}

std::optional<QString> ScriptedDialogs::askSaveFile(QWidget*, const SaveFileRequest& request) {
    m_saveRequests.push_back({request.filter, request.defaultExtension, request.startFolder,
                              request.proposedName, request.confirmOverwrite});
    return take(m_saveAnswers);
}

std::optional<QString> ScriptedDialogs::askFolder(QWidget*, const QString& title, const QString&) {
    m_folderTitles << title;
    return take(m_folderAnswers);
}

bool ScriptedDialogs::askAboutPictures(QWidget*, const PictureQuestion& question) {
    m_questions.push_back(question);
    if (m_questionAnswers.empty()) {
        ++m_unexpected;
        return false;
    }
    const bool yes = m_questionAnswers.front();
    m_questionAnswers.pop_front();
    return yes;
}

std::optional<QString> ScriptedDialogs::take(std::deque<Answer>& answers) {
    // An empty queue and a scripted Cancel both return std::nullopt; only the first raises
    // m_unexpected.
    if (answers.empty()) {
        ++m_unexpected;
        return std::nullopt;
    }
    const Answer answer = answers.front();
    answers.pop_front();
    if (answer.cancelled)
        return std::nullopt;
    return answer.file;
}

void ClearSettings() {
    for (const char* application : {"Kavrel", "Capture"}) {
        QSettings store(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Kavrel"),
                        QString::fromLatin1(application));
        // sync() writes the emptied store out at once, so code that opens the file afterwards does
        // not find old values.
        store.clear();
        store.sync();
    }
}

} // namespace kavrel::test

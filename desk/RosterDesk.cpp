/*
 * Holds the roster session for one photo folder and decides when it is opened, replaced or closed.
 * The constructor, ensureSession and useStoredSettings all open it through open(), which returns
 * the problem as text, empty on success. Changes after construction are announced by
 * rosterChanged, so that listeners drop the old session and take the new one.
 */
#include "RosterDesk.h"

#include "RosterSettings.h"
#include "RosterSettingsDialog.h"

#include "RosterReport.h"
#include "RosterSession.h"

#include "Dialogs.h"
#include "FolderOpener.h"
#include "Settings.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace kavrel::desk {

namespace {

const QString ReportFilter = QStringLiteral("CSV 文件（*.csv）|*.csv");
const QString ReportExtension = QStringLiteral(".csv");

// A stored InUse value decides alone: "1" is yes, anything else, such as "0", is no. Only when it
// is blank does a store that is set count as yes.
bool rosterInUse() {
    const QString inUse = ReadSetting(keys::RosterInUse, QString()).trimmed();
    if (!inUse.isEmpty())
        return inUse == QLatin1String("1");
    // Settings written by hand (an administrator setting up the desks) need no InUse line.
    return !ReadSetting(keys::RosterStore, QString()).trimmed().isEmpty();
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

// Nobody can be connected to the desk yet, so a failure is kept for takeOpenProblem(). m_inUse
// stays true, which lets ensureSession try again later.
RosterDesk::RosterDesk(QString photoFolder)
    : m_photoFolder(std::move(photoFolder)), m_inUse(rosterInUse()), m_panelWanted(m_inUse) {
    if (m_inUse)
        m_openProblem = open();
}

RosterDesk::~RosterDesk() = default;

// "/photos/a.jpg" gives "/photos"; a relative path is resolved now, against the current directory.
std::shared_ptr<RosterDesk> RosterDesk::ForPhotoPath(const QString& photoPath) {
    return std::make_shared<RosterDesk>(QFileInfo(photoPath).absolutePath());
}

QString RosterDesk::open() {
    QString settingsError;
    const std::optional<roster::SessionConfig> config = ReadRosterSettings(&settingsError);
    if (!config)
        return QStringLiteral("名单设置有误，名单没有打开：%1").arg(settingsError);
    roster::SessionConfig sessionConfig = *config;
    sessionConfig.photoFolder = m_photoFolder;
    roster::StoreError error;
    m_session = roster::RosterSession::open(sessionConfig, &error);
    if (!m_session)
        return QStringLiteral("名单没有打开：%1").arg(error.message);
    // A server that is away is no reason not to open: the session connects by itself. A name
    // that another desk uses is: the operator chooses another.
    connect(m_session.get(), &roster::RosterSession::deskRefused, this,
            [this](const QString& message) { emit deskRefused(message); });
    return QString();
}

// whyNot must not be null. Each call retries a roster that is in use but not open, and
// rosterChanged goes out before the return, so listeners already have the session when the caller
// goes on.
roster::RosterSession* RosterDesk::ensureSession(QString* whyNot) {
    if (!m_inUse) {
        *whyNot = QStringLiteral("这个拍照台没有使用名单：请先在“名单设置”里选好名单。");
        return nullptr;
    }
    if (!m_session) {
        *whyNot = open();
        if (m_session)
            emit rosterChanged();
    }
    return m_session.get();
}

QString RosterDesk::takeOpenProblem() {
    return std::exchange(m_openProblem, QString());
}

QString RosterDesk::useStoredSettings() {
    WriteSetting(keys::RosterInUse, QStringLiteral("1"));
    // The old session goes first: it hands its examinee back to the roster it came from.
    m_session.reset();
    m_inUse = true;
    m_panelWanted = true;
    const QString problem = open();
    // Emitted even if open() failed, because the old session is gone either way.
    emit rosterChanged();
    return problem;
}

void RosterDesk::stopUsing() {
    // An explicit "0" is needed: with the line blank, the store setting would turn the roster on
    // again at the next start.
    WriteSetting(keys::RosterInUse, QStringLiteral("0"));
    m_session.reset();
    m_inUse = false;
    m_panelWanted = false;
    emit rosterChanged();
}

// Hands back the examinee called up but keeps the session itself open.
void RosterDesk::releaseForExit() {
    if (m_session)
        m_session->releaseCurrent();
}

void RosterDesk::askForAnotherName(QWidget* parent, const QString& message) {
    // Several windows may pass on the same refusal; calls that arrive before message() returns are
    // dropped.
    if (m_askingName)
        return;
    m_askingName = true;
    AppDialogs().message(parent, message, MessageIcon::Warning);
    m_askingName = false;
    showSettings(parent);
}

void RosterDesk::showSettings(QWidget* parent) {
    auto* dialog = new RosterSettingsDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // useStoredSettings reads the settings back from storage, so the dialog must have written them
    // before it emits accepted.
    connect(dialog, &QDialog::accepted, this, [this, parent] {
        if (const QString problem = useStoredSettings(); !problem.isEmpty())
            AppDialogs().message(parent, problem, MessageIcon::Warning);
    });
    dialog->open();
}

void RosterDesk::exportReport(QWidget* parent) {
    QString whyNot;
    roster::RosterSession* session = ensureSession(&whyNot);
    if (!session) {
        AppDialogs().message(parent, whyNot, MessageIcon::Warning);
        return;
    }
    // MM is the month and mm the minutes: 5 March, 14:07 ends in 0305-1407.
    const QString proposed =
        QStringLiteral("名单报告-%1.csv")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm")));
    const std::optional<QString> path = AppDialogs().askSaveFile(
        parent, {ReportFilter, ReportExtension, m_photoFolder, proposed, true});
    if (!path)
        return;
    // The answer may come after the window is destroyed; the QPointer is null then, where a plain
    // pointer would dangle.
    QPointer<QWidget> window(parent);
    const QString written = *path;
    session->exportReport(written, [window, written](const QString& error) {
        if (!error.isEmpty())
            AppDialogs().message(window, error, MessageIcon::Warning);
        else
            AppDialogs().message(window, QStringLiteral("名单报告已保存为 %1").arg(native(written)),
                                 MessageIcon::Information);
    });
}

// Needs no session, only the folder, so it works when the roster did not open.
void RosterDesk::openPhotoFolder(QWidget* parent) {
    if (!OpenFolderInFileManager(m_photoFolder))
        AppDialogs().message(
            parent,
            QStringLiteral("无法在文件管理器里打开照片文件夹 %1").arg(native(m_photoFolder)),
            MessageIcon::Warning);
}

} // namespace kavrel::desk

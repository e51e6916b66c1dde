#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QWidget;

namespace kavrel::roster {
class RosterSession;
}

namespace kavrel::desk {

// The roster of this desk for the whole run. Both photo windows work through the one object (the
// editor hands it to the camera window and back, beside the save target), so the examinee
// called up stays called up across the hand-over and the desk holds one claim, not two.
//
// Whether the desk works from a roster is a setting (keys::RosterInUse): saving 名单设置 starts
// it, 关闭名单 ends it. Without one, nothing is opened and both windows work as they always did.
class RosterDesk : public QObject {
    Q_OBJECT

public:
    // Opens the roster when the settings say the desk uses one; its photos go into photoFolder.
    explicit RosterDesk(QString photoFolder);
    ~RosterDesk() override;
    // A desk for a window that was given none: the photos go beside the save target's file.
    static std::shared_ptr<RosterDesk> ForPhotoPath(const QString& photoPath);

    bool inUse() const { return m_inUse; }
    // The open roster, or nullptr (none in use, or it could not be opened).
    roster::RosterSession* session() const { return m_session.get(); }
    // The open roster, opened now when the desk uses one and it could not be opened before (a
    // server that was down); nullptr and why not otherwise.
    roster::RosterSession* ensureSession(QString* whyNot);
    // Why the roster could not be opened at the start, once: the first window tells the operator.
    QString takeOpenProblem();
    const QString& photoFolder() const { return m_photoFolder; }

    // Whether the windows show the roster panel: the operator's last choice in this run, shown
    // from the start when the desk uses a roster.
    bool panelWanted() const { return m_panelWanted; }
    void setPanelWanted(bool wanted) { m_panelWanted = wanted; }

    // Starts working from the roster as the settings now say (名单设置 saved), closing the one
    // open before. The reason when it cannot be opened; the desk still uses the roster then and
    // tries again at the next command.
    QString useStoredSettings();
    // 关闭名单: hands the current examinee back, closes the roster and stops using it.
    void stopUsing();
    // The program ends at once: the current examinee goes back now, not after the claim time.
    void releaseForExit();

    // The roster commands, with the window as the dialogs' parent: 名单设置… (a dialog that does
    // not block; saving it starts the roster), 导出名单报告… and 打开照片文件夹.
    void showSettings(QWidget* parent);
    void exportReport(QWidget* parent);
    void openPhotoFolder(QWidget* parent);
    // The roster refused this desk's name (another desk uses it): says so and opens the
    // settings for another.
    void askForAnotherName(QWidget* parent, const QString& message);

signals:
    // inUse() or session() changed.
    void rosterChanged();
    // The roster refused the desk's name; a window asks for another (askForAnotherName).
    void deskRefused(const QString& message);

private:
    QString open();

    QString m_photoFolder;
    bool m_inUse = false;
    bool m_panelWanted = false;
    std::unique_ptr<roster::RosterSession> m_session;
    QString m_openProblem;
    bool m_askingName = false;
};

using SharedRosterDesk = std::shared_ptr<RosterDesk>;

} // namespace kavrel::desk

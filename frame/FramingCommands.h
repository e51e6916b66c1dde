#pragma once

#include <QObject>

class QAction;
class QWidget;

namespace kavrel {

class ProfileChooser;

// The face-assisted framing commands of both windows, as actions of the window with their keys:
// 自动框选 (F), 参考线 (G, checkable, remembered in the settings) and 撤销自动框选 (Ctrl+Z). They
// are listed in the output-profile chooser's menu, since they work on the profile's framing
// targets and the toolbar rows have no room left. The window connects to the actions and
// enables them.
class FramingCommands : public QObject {
    Q_OBJECT
public:
    FramingCommands(QWidget* window, ProfileChooser* chooser);

    QAction* autoFrame() const { return m_autoFrame; }
    QAction* guides() const { return m_guides; }
    QAction* undo() const { return m_undo; }
    bool guidesOn() const;

    static constexpr const char* DetectingText = "正在检测人脸…";
    static constexpr const char* FramedText = "已自动框选（Ctrl+Z 撤销）。";

private:
    QAction* m_autoFrame;
    QAction* m_guides;
    QAction* m_undo;
};

} // namespace kavrel

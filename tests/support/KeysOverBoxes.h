#pragma once

#include "Dialogs.h"

#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace kavrel::test {

// The application's real message boxes and picture questions, shown modal as the operator sees
// them; while each one is up, every key of a window is pressed over it, as an operator who types
// on without looking does. Then the box is answered: OK, or the question's scripted answer (no
// when none is scripted). File dialogs are scripted as in ScriptedDialogs.
//
// A box that a key opened on top of another (a window command that ran while the box was up) is
// answered at once and recorded as nested.
class KeysOverBoxes final : public Dialogs {
public:
    struct Box {
        QString text;
        bool question = false;
        MessageIcon icon = MessageIcon::Warning;
        QString title;
        // The box was still the active modal window after all the keys.
        bool stayedUp = false;
        // windowState() before and after the keys.
        QString before;
        QString after;
        // The keys pressed over it.
        int keysPressed = 0;
        bool nested = false;
    };

    // Installs itself as the application's dialogs; the destructor restores the real ones.
    KeysOverBoxes();
    ~KeysOverBoxes() override;
    KeysOverBoxes(const KeysOverBoxes&) = delete;
    KeysOverBoxes& operator=(const KeysOverBoxes&) = delete;

    // The keys pressed over every box: each shortcut of the window's actions and QShortcuts,
    // except the ones a box takes for its own answer (Esc, Enter, Return, Space); and the keys
    // that a control of the window takes itself (extra).
    void pressKeysOf(QWidget* window, const QList<QKeySequence>& extra = {});
    // What the window shows and holds that a key would change; compared around the keys.
    std::function<QString()> windowState;

    void answerOpen(const QString& file) { m_openAnswers.push_back(file); }
    void answerSave(const QString& file) { m_saveAnswers.push_back(file); }
    void answerQuestion(bool yes) { m_questionAnswers.push_back(yes); }

    const std::vector<Box>& boxes() const { return m_boxes; }
    QStringList boxTexts() const;
    const QList<QKeySequence>& keys() const { return m_keys; }
    void clear() { m_boxes.clear(); }

    void message(QWidget* parent, const QString& text, MessageIcon icon) override;
    std::optional<QString> openFileName(QWidget* parent, const QString& filter) override;
    std::optional<QString> saveFileName(QWidget* parent, const QString& filter,
                                        const QString& defaultExtension) override;
    std::optional<QString> askOpenFile(QWidget* parent, const OpenFileRequest& request) override;
    std::optional<QString> askSaveFile(QWidget* parent, const SaveFileRequest& request) override;
    bool askAboutPictures(QWidget* parent, const PictureQuestion& question) override;

    // The same over any modal dialog that show() opens (one that does not go through the
    // application's dialogs, such as 自定义规格…), recorded under `what`.
    void overDialog(const QString& what, const std::function<void()>& show,
                    const std::function<void(QWidget*)>& answer) {
        Box box;
        box.text = what;
        overBox(box, show, answer);
    }

private:
    // Shows the real box through show(), presses the keys over it once it is up and answers it
    // with answer(box).
    void overBox(Box box, const std::function<void()>& show,
                 const std::function<void(QWidget*)>& answer);

    // A file dialog asked for while a box is up: recorded as nested, cancelled.
    bool nestedFileDialog(const QString& what);

    Dialogs* m_real = nullptr;
    QList<QKeySequence> m_keys;
    std::deque<QString> m_openAnswers;
    std::deque<QString> m_saveAnswers;
    std::deque<bool> m_questionAnswers;
    std::vector<Box> m_boxes;
    int m_depth = 0;
};

} // namespace kavrel::test

/*
 * Stands in for the application's dialogs during a test and types a window's shortcuts at every
 * box that the test brings up. pressKeysOf() must have filled the key list by then, or nothing is
 * typed. message() and askAboutPictures() give overBox() a call that opens the real box; that call
 * blocks in the box's own event loop, where a timer started beforehand presses the keys and gives
 * the answer. A depth counter marks boxes asked for meanwhile, which are recorded but not shown.
 * File dialogs are not shown either and take queued answers.
 */
#include "KeysOverBoxes.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QTimer>

namespace kavrel::test {

namespace {

// The keys with which a box answers itself.
bool boxOwnKey(const QKeySequence& key) {
    // Whole sequences are compared, so Ctrl+Return is still pressed. Enter is the keypad's key,
    // Return the main one.
    for (const Qt::Key own : {Qt::Key_Escape, Qt::Key_Enter, Qt::Key_Return, Qt::Key_Space})
        if (key == QKeySequence(own))
            return true;
    return false;
}

// The text must match exactly, any mnemonic ampersand included; without a match nothing is clicked
// and the box stays open.
void clickButton(QWidget* box, const QString& text) {
    for (QPushButton* button : box->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
}

} // namespace

KeysOverBoxes::KeysOverBoxes() {
    SetAppDialogs(nullptr);
    // Taken after the reset and before this object installs itself; otherwise the boxes would come
    // back here and be recorded as nested instead of shown.
    m_real = &AppDialogs();
    SetAppDialogs(this);
}

KeysOverBoxes::~KeysOverBoxes() {
    SetAppDialogs(nullptr);
}

void KeysOverBoxes::pressKeysOf(QWidget* window, const QList<QKeySequence>& extra) {
    m_keys.clear();
    // Keeps the first of equal keys, so one shared by an action and a QShortcut is pressed once.
    const auto take = [this](const QKeySequence& key) {
        if (!key.isEmpty() && !boxOwnKey(key) && !m_keys.contains(key))
            m_keys << key;
    };
    for (const QAction* action : window->findChildren<QAction*>())
        for (const QKeySequence& key : action->shortcuts())
            take(key);
    for (const QShortcut* shortcut : window->findChildren<QShortcut*>())
        take(shortcut->key());
    for (const QKeySequence& key : extra)
        take(key);
}

QStringList KeysOverBoxes::boxTexts() const {
    QStringList texts;
    for (const Box& box : m_boxes)
        texts << box.text;
    return texts;
}

void KeysOverBoxes::overBox(Box box, const std::function<void()>& show,
                            const std::function<void(QWidget*)>& answer) {
    if (m_depth > 0) {
        // Opened by a key pressed over the box below: answered at once.
        box.nested = true;
        m_boxes.push_back(box);
        return;
    }
    ++m_depth;
    // A box may open over a dialog that is already modal; the poll must not take that one for the
    // new box.
    QWidget* const below = QApplication::activeModalWidget();
    bool done = false;
    QTimer poll;
    // Fires on each turn of the event loop that show() runs, until the box is visible.
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (done || !modal || modal == below || !modal->isVisible())
            return;
        done = true;
        poll.stop();
        // As the window manager does with a box that has just opened.
        modal->activateWindow();
        QApplication::setActiveWindow(modal);
        box.title = modal->windowTitle();
        if (windowState)
            box.before = windowState();
        for (const QKeySequence& key : std::as_const(m_keys)) {
            QWidget* target = modal->focusWidget() ? modal->focusWidget() : modal;
            // Only the first chord of a sequence is pressed; take() has refused empty ones, so
            // there is one.
            const QKeyCombination combination = key[0];
            QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
            ++box.keysPressed;
            // With the box closed or covered, further keys would reach the wrong widget.
            if (QApplication::activeModalWidget() != modal)
                break;
        }
        box.stayedUp = QApplication::activeModalWidget() == modal;
        if (windowState)
            box.after = windowState();
        if (box.stayedUp)
            answer(modal);
    });
    poll.start();
    show();
    --m_depth;
    // Recorded after it has closed, so boxes() lists the nested boxes its keys opened before it.
    m_boxes.push_back(box);
}

void KeysOverBoxes::message(QWidget* parent, const QString& text, MessageIcon icon) {
    Box box;
    box.text = text;
    box.icon = icon;
    overBox(
        box, [&] { m_real->message(parent, text, icon); },
        [](QWidget* modal) {
            if (auto* messageBox = qobject_cast<QMessageBox*>(modal))
                if (QAbstractButton* ok = messageBox->button(QMessageBox::Ok))
                    ok->click();
        });
}

bool KeysOverBoxes::askAboutPictures(QWidget* parent, const PictureQuestion& question) {
    bool yes = false;
    // A nested question leaves the queue alone, so the scripted answer stays for the question it
    // was meant for.
    if (m_depth == 0 && !m_questionAnswers.empty()) {
        yes = m_questionAnswers.front();
        m_questionAnswers.pop_front();
    }
    Box box;
    box.text = question.text;
    box.question = true;
    bool answered = false;
    overBox(
        box, [&] { answered = m_real->askAboutPictures(parent, question); },
        [&](QWidget* modal) { clickButton(modal, yes ? question.yes : question.no); });
    // overBox() has lowered the depth again, so above zero means nested: the answer is no.
    return m_depth > 0 ? false : answered;
}

bool KeysOverBoxes::nestedFileDialog(const QString& what) {
    if (m_depth == 0)
        return false;
    Box box;
    box.text = what;
    box.nested = true;
    m_boxes.push_back(box);
    return true;
}

std::optional<QString> KeysOverBoxes::openFileName(QWidget* parent, const QString& filter) {
    return askOpenFile(parent, {filter, QString()});
}

std::optional<QString> KeysOverBoxes::saveFileName(QWidget* parent, const QString& filter,
                                                   const QString& defaultExtension) {
    return askSaveFile(parent, {filter, defaultExtension, QString(), QString(), false});
}

std::optional<QString> KeysOverBoxes::askOpenFile(QWidget*, const OpenFileRequest&) {
    // The nested check comes first, so a cancelled dialog uses up no scripted file.
    if (nestedFileDialog(QStringLiteral("open dialog")) || m_openAnswers.empty())
        return std::nullopt;
    const QString file = m_openAnswers.front();
    m_openAnswers.pop_front();
    return file;
}

std::optional<QString> KeysOverBoxes::askSaveFile(QWidget*, const SaveFileRequest&) {
    if (nestedFileDialog(QStringLiteral("save dialog")) || m_saveAnswers.empty())
        return std::nullopt;
    const QString file = m_saveAnswers.front();
    m_saveAnswers.pop_front();
    return file;
}

} // namespace kavrel::test

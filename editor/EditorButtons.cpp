/*
 * Holds the editor's view state and one on/off flag per toolbar button, which each command's
 * method updates for that command. A method touches just the flags its command affects, so the
 * rest carry over from earlier calls and the order of calls matters. The zoom methods leave the
 * view state alone.
 */
#include "EditorButtons.h"

namespace kavrel {

namespace {

struct KeyName {
    EditorButton button;
    const char* key;
};

// Both lookups below scan this table, so a new button needs an entry here as well as room in the
// flag array, which is indexed by the enumerator without a bounds check.
constexpr std::array<KeyName, 9> keyNames{{
    {EditorButton::Open, "Open"},
    {EditorButton::Save, "Save"},
    {EditorButton::Edit, "Edit"},
    {EditorButton::Delete, "Delete"},
    {EditorButton::Enlarge, "Enlarge"},
    {EditorButton::Narrow, "Narrow"},
    {EditorButton::Camera, "Camera"},
    {EditorButton::Exit, "Exit"},
    {EditorButton::Fit, "Fit"},
}};

} // namespace

QString ButtonKey(EditorButton button) {
    for (const KeyName& entry : keyNames) {
        if (entry.button == button)
            return QString::fromLatin1(entry.key);
    }
    return QString();
}

std::optional<EditorButton> ButtonFromKey(const QString& key) {
    for (const KeyName& entry : keyNames) {
        if (key == QLatin1String(entry.key))
            return entry.button;
    }
    return std::nullopt;
}

// The flags start out false and the state Empty, so only the buttons that are on need setting.
EditorButtons::EditorButtons() {
    set(EditorButton::Open, true);
    set(EditorButton::Camera, true);
    set(EditorButton::Exit, true);
}

void EditorButtons::Opened() {
    // "Open" runs "Delete" first, which gives it the Save and Delete changes.
    Deleted();
    set(EditorButton::Edit, true);
    set(EditorButton::Enlarge, true);
    set(EditorButton::Narrow, true);
    set(EditorButton::Fit, true);
}

// Both zoom buttons come on even if one was off at its limit; the next step that reports the limit
// turns it off again.
void EditorButtons::Deleted() {
    m_state = ViewState::Framing;
    set(EditorButton::Save, false);
    set(EditorButton::Edit, true);
    set(EditorButton::Delete, false);
    set(EditorButton::Enlarge, true);
    set(EditorButton::Narrow, true);
    set(EditorButton::Fit, true);
}

void EditorButtons::Edited() {
    m_state = ViewState::Cut;
    set(EditorButton::Save, true);
    set(EditorButton::Edit, false);
    set(EditorButton::Delete, true);
    set(EditorButton::Enlarge, false);
    set(EditorButton::Narrow, false);
    set(EditorButton::Fit, false);
}

void EditorButtons::Saved() {
    m_state = ViewState::Framing;
    set(EditorButton::Save, false);
    set(EditorButton::Edit, true);
    set(EditorButton::Delete, false);
    // Back to framing: the whole picture can be fitted again, and that gives the zoom buttons
    // back by its limits.
    set(EditorButton::Fit, true);
}

// Below the limit Enlarge keeps its flag. A step the other way is what frees it: Enlarged(true),
// then Narrowed(false), leaves both on.
void EditorButtons::Enlarged(bool limitReached) {
    if (limitReached)
        set(EditorButton::Enlarge, false);
    set(EditorButton::Narrow, true);
}

void EditorButtons::Narrowed(bool limitReached) {
    if (limitReached)
        set(EditorButton::Narrow, false);
    set(EditorButton::Enlarge, true);
}

void EditorButtons::Fitted(bool enlargeLimitReached, bool narrowLimitReached) {
    set(EditorButton::Enlarge, !enlargeLimitReached);
    set(EditorButton::Narrow, !narrowLimitReached);
}

} // namespace kavrel

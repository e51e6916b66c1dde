#pragma once

// The editor's view state and which toolbar buttons each command turns on or off. The window
// applies enabled(button) to the action named ButtonKey(button) after every command.

#include <QString>

#include <array>
#include <optional>

namespace kavrel {

// The eight first buttons in their order, then the ones added after them.
enum class EditorButton { Open, Save, Edit, Delete, Enlarge, Narrow, Camera, Exit, Fit };

// No picture / picture with the frame over it / the cut copy shown where the frame was.
enum class ViewState { Empty, Framing, Cut };

// The button's key ("Open", "Save", ...), which is also the action's objectName.
QString ButtonKey(EditorButton button);
// Exact, case-sensitive match of a key; nothing for an unknown key.
std::optional<EditorButton> ButtonFromKey(const QString& key);

class EditorButtons {
public:
    // After load: Empty; only "Open", "Camera" and "Exit" on.
    EditorButtons();

    ViewState state() const { return m_state; }
    bool enabled(EditorButton button) const { return m_enabled[index(button)]; }

    // "Fit" goes on and off with the zoom buttons, at neither of their limits.
    // "Open" (it runs "Delete" first): Framing; Edit, Enlarge, Narrow, Fit on; Save, Delete off.
    void Opened();
    // "Delete": Framing; Save off, Edit on, Delete off, Enlarge, Narrow and Fit on.
    void Deleted();
    // "Edit": Cut; Save on, Edit off, Delete on, Enlarge, Narrow and Fit off.
    void Edited();
    // A successful "Save": Framing; Save off, Edit on, Delete off, Fit on; the zoom buttons as
    // they were.
    void Saved();
    // A zoom step: the other zoom button on; its own button off when the step reached the limit
    // (never turned on by its own command).
    void Enlarged(bool limitReached);
    void Narrowed(bool limitReached);
    // "Fit": each zoom button on unless the fitted size reached its limit.
    void Fitted(bool enlargeLimitReached, bool narrowLimitReached);

private:
    static constexpr std::size_t index(EditorButton button) {
        return static_cast<std::size_t>(button);
    }
    void set(EditorButton button, bool on) { m_enabled[index(button)] = on; }

    ViewState m_state = ViewState::Empty;
    std::array<bool, 9> m_enabled{};
};

} // namespace kavrel

#include "EditorOpener.h"

#include "Failure.h"

namespace kavrel {

namespace {
std::function<void()>& opener() {
    static std::function<void()> registered;
    return registered;
}
} // namespace

void SetEditorOpener(std::function<void()> newOpener) {
    opener() = std::move(newOpener);
}

void OpenEditor() {
    if (!opener())
        throw Failure(QStringLiteral("没有可打开的照片编辑窗口"));
    opener()();
}

} // namespace kavrel

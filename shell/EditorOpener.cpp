/*
 * Keeps one process-wide callback that SetEditorOpener replaces and OpenEditor calls; with none
 * registered, OpenEditor throws a Failure, which the start-up trap reports.
 */
#include "EditorOpener.h"

#include "Failure.h"

namespace kavrel {

namespace {
std::function<void(const QString&)>& opener() {
    static std::function<void(const QString&)> registered;
    return registered;
}
} // namespace

void SetEditorOpener(std::function<void(const QString&)> newOpener) {
    opener() = std::move(newOpener);
}

void OpenEditor(const QString& photoPath) {
    if (!opener())
        throw Failure(QStringLiteral("没有可打开的照片编辑窗口"));
    opener()(photoPath);
}

} // namespace kavrel

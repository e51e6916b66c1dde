/*
 * Looks an image key up in a fixed table and builds an icon from the desktop theme, with the
 * program's bundled pictures as the fallback.
 */
#include "ToolbarIcons.h"

#include <QSize>

namespace kavrel {

namespace {

struct ToolbarImage {
    const char* key;
    const char* themeName;
    const char* file;
};

constexpr ToolbarImage Images[] = {
    {"Open", "document-open", "open"},    {"Save", "document-save", "save"},
    {"Edit", "edit-cut", "edit"},         {"Delete", "edit-undo", "delete"},
    {"Enlarge", "zoom-in", "enlarge"},    {"Narrow", "zoom-out", "narrow"},
    {"Camera", "camera-photo", "camera"}, {"Exit", "application-exit", "exit"},
};

} // namespace

QIcon ToolbarIcon(const QString& imageKey) {
    for (const ToolbarImage& image : Images) {
        if (imageKey != QLatin1String(image.key))
            continue;
        QIcon bundled;
        const QString base = QStringLiteral(":/kavrel/icons/") + QLatin1String(image.file);
        bundled.addFile(base + QStringLiteral(".png"), QSize(16, 16));
        bundled.addFile(base + QStringLiteral("@2x.png"), QSize(32, 32));
        return QIcon::fromTheme(QLatin1String(image.themeName), bundled);
    }
    return {};
}

} // namespace kavrel

/*
 * Supplies the path for each save: the remembered one, or one picked in a dialog, which then
 * replaces it.
 */
#include "PhotoPathTarget.h"

#include "BuiltInTexts.h"
#include "Dialogs.h"

namespace kavrel {

const QString PhotoPathTarget::SaveFilter = QStringLiteral("图片文件（*.jpg;）|*.jpg");
const QString PhotoPathTarget::SaveExtension = QStringLiteral(".jpg");

PhotoPathTarget::PhotoPathTarget(QString path) : m_path(std::move(path)) {}

std::optional<QString> PhotoPathTarget::choosePath(QWidget* parent, const PhotoProfile&) {
    if (NumericValue(BuiltInText(TextId::SaveDialogSwitch)) == 1.0) {
        // Starts in the photo's folder with its name proposed, and asks before replacing.
        const std::optional<QString> chosen =
            AppDialogs().askSaveFile(parent, PhotoSaveRequest(m_path, SaveFilter, SaveExtension));
        // Cancelling returns before m_path changes, so the next save still proposes the previous
        // path.
        if (!chosen || chosen->isEmpty())
            return std::nullopt;
        m_path = *chosen;
    }
    return m_path;
}

} // namespace kavrel

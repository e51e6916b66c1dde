#pragma once

#include "SaveTarget.h"

namespace kavrel {

// The one photo file of the program: built at start-up from the photo folder and file name.
// When the save-dialog switch (text 1005) is 1 every save asks for the file in the save dialog
// (starting in the path's folder with its name proposed), and the file chosen becomes the path
// for every later save of the run, in either window; otherwise every save overwrites the file
// under the path.
class PhotoPathTarget final : public SaveTarget {
public:
    explicit PhotoPathTarget(QString path);

    std::optional<QString> choosePath(QWidget* parent, const PhotoProfile& profile) override;
    QString path() const override { return m_path; }

    // The save dialog's filter and default extension.
    static const QString SaveFilter;
    static const QString SaveExtension;

private:
    QString m_path;
};

} // namespace kavrel

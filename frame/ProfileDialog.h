#pragma once

#include "PhotoProfile.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace kavrel {

// The small dialog in which the operator defines an output profile: name, width and height in
// pixels, a fixed quality or a file-size window, chroma sampling, density and ring. 确定 stores
// it (StoreUserProfile); a profile that cannot be used is refused with the reason in a message
// and the dialog stays open.
class ProfileDialog : public QDialog {
    Q_OBJECT
public:
    ProfileDialog(QWidget* parent, const PhotoProfile& start);

    PhotoProfile profile() const;
    // Stores the profile and closes, or says why not and stays open.
    void accept() override;

    // Runs the dialog; the stored profile, or nothing when cancelled.
    static std::optional<PhotoProfile> Edit(QWidget* parent, const PhotoProfile& start);

private:
    QLineEdit* m_name;
    QSpinBox* m_width;
    QSpinBox* m_height;
    QRadioButton* m_byQuality;
    QSpinBox* m_quality;
    QRadioButton* m_bySize;
    QSpinBox* m_minKB;
    QSpinBox* m_maxKB;
    QComboBox* m_chroma;
    QCheckBox* m_withDpi;
    QSpinBox* m_dpi;
    QCheckBox* m_ring;
};

} // namespace kavrel

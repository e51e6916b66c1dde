#pragma once

#include "PhotoProfile.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace kavrel {

// The small dialog in which the operator defines an output profile: name, width and height in
// pixels, a fixed quality or a file-size window, chroma sampling, density and ring, where
// auto-frame puts the head, and which photo checks run before a save with their thresholds. 确定
// stores it (StoreUserProfile); a profile that cannot be used is refused with the reason in a
// message and the dialog stays open.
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

    // Shares in per cent, thresholds on their own scales.
    QDoubleSpinBox* m_headMin;
    QDoubleSpinBox* m_headMax;
    QDoubleSpinBox* m_eyeMin;
    QDoubleSpinBox* m_eyeMax;
    QCheckBox* m_checkFaceCount;
    QCheckBox* m_checkHeadSize;
    QDoubleSpinBox* m_headTolerance;
    QCheckBox* m_checkCentring;
    QDoubleSpinBox* m_centringTolerance;
    QCheckBox* m_checkExposure;
    QDoubleSpinBox* m_minLuminance;
    QDoubleSpinBox* m_maxLuminance;
    QCheckBox* m_checkContrast;
    QDoubleSpinBox* m_minContrast;
    QCheckBox* m_checkSharpness;
    QDoubleSpinBox* m_minSharpness;
    QCheckBox* m_checkBackground;
    QDoubleSpinBox* m_maxBackground;
};

} // namespace kavrel

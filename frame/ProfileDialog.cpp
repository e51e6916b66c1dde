/*
 * Turns an output profile into a form of Qt widgets and back. The constructor fills the widgets
 * from a starting profile, profile() builds a new one from what they show, and accept() stores
 * that before it lets the dialog close, so an accepted dialog means a stored profile. The widgets
 * are the only state between these steps; the starting profile itself is not kept. Shares of the
 * photo are multiplied by 100 on the way in and divided by 100 on the way out, so the constructor
 * and profile() must change together.
 */
#include "ProfileDialog.h"

#include "ProfileStore.h"

#include "Dialogs.h"
#include "Failure.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace kavrel {

namespace {

QSpinBox* spin(QWidget* parent, const char* name, int minimum, int maximum, int value,
               const QString& suffix = {}) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    // The range comes before the value because a new QSpinBox runs from 0 to 99 and clamps what it
    // is given: a width of 413 set first would become 99. A starting value outside the range given
    // here is clamped too.
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setSuffix(suffix);
    return box;
}

QDoubleSpinBox* decimal(QWidget* parent, const char* name, double maximum, double value,
                        int decimals, const QString& suffix = {}) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    // Decimals come first because the box rounds its range and value to them, and it starts with
    // two. With one decimal, 66.66 is held as 66.7, and value() returns the rounded number.
    box->setDecimals(decimals);
    // The range is mirrored around zero, so the box takes negative entries and hands them on to
    // profile().
    box->setRange(-maximum, maximum);
    box->setValue(value);
    box->setSuffix(suffix);
    return box;
}

QCheckBox* check(QWidget* parent, const char* name, const QString& text, bool on) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(name));
    box->setChecked(on);
    return box;
}

QWidget* row(QWidget* parent, std::initializer_list<QWidget*> widgets) {
    auto* holder = new QWidget(parent);
    // The layout belongs to the holder from the start, so addWidget moves each widget from the
    // dialog to the holder, which then owns it.
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    // The stretch takes up the spare width, so the widgets stay together at the start of the row.
    layout->addStretch();
    return holder;
}

} // namespace

ProfileDialog::ProfileDialog(QWidget* parent, const PhotoProfile& start) : QDialog(parent) {
    setObjectName(QStringLiteral("ProfileDialog"));
    setWindowTitle(QStringLiteral("自定义输出规格"));
    auto* form = new QFormLayout(this);

    m_name = new QLineEdit(start.name, this);
    m_name->setObjectName(QStringLiteral("name"));
    form->addRow(QStringLiteral("名称"), m_name);

    // The spin boxes reach past the limits, so that what is refused is refused with a reason.
    m_width = spin(this, "width", 0, 99999, start.pixels.width(), QStringLiteral(" 像素"));
    m_height = spin(this, "height", 0, 99999, start.pixels.height(), QStringLiteral(" 像素"));
    form->addRow(QStringLiteral("宽 × 高"),
                 row(this, {m_width, new QLabel(QStringLiteral("×"), this), m_height}));

    m_byQuality = new QRadioButton(QStringLiteral("固定质量"), this);
    m_quality = spin(this, "quality", 0, 999, start.quality, QStringLiteral(" / 100"));
    m_bySize = new QRadioButton(QStringLiteral("文件大小"), this);
    // A profile without a file-size window still gets 20 and 50 KB in the boxes as a starting
    // point; profile() ignores them unless m_bySize is checked.
    const FileSizeWindow window = start.fileSize.value_or(FileSizeWindow{20, 50});
    m_minKB = spin(this, "minKB", 0, 999999, window.minKB, QStringLiteral(" KB"));
    m_maxKB = spin(this, "maxKB", 0, 999999, window.maxKB, QStringLiteral(" KB"));
    (start.fileSize ? m_bySize : m_byQuality)->setChecked(true);
    form->addRow(QStringLiteral("质量"), row(this, {m_byQuality, m_quality}));
    form->addRow(QString(),
                 row(this, {m_bySize, m_minKB, new QLabel(QStringLiteral("–"), this), m_maxKB}));

    m_chroma = new QComboBox(this);
    m_chroma->setObjectName(QStringLiteral("chroma"));
    m_chroma->addItem(QStringLiteral("4:2:0"));
    m_chroma->addItem(QStringLiteral("4:4:4"));
    // The index stands for the order of the two addItem calls, and profile() reads 1 as Full
    // again. Reordering the items means changing both places.
    m_chroma->setCurrentIndex(start.chroma == ChromaSampling::Full ? 1 : 0);
    form->addRow(QStringLiteral("色度抽样"), m_chroma);

    m_withDpi = new QCheckBox(QStringLiteral("写入分辨率"), this);
    m_withDpi->setChecked(start.dotsPerInch.has_value());
    m_dpi = spin(this, "dpi", 0, 999999, start.dotsPerInch.value_or(300), QStringLiteral(" dpi"));
    form->addRow(QStringLiteral("分辨率"), row(this, {m_withDpi, m_dpi}));

    m_ring = new QCheckBox(QStringLiteral("照片带 1 像素外框"), this);
    m_ring->setChecked(start.ring);
    form->addRow(QString(), m_ring);

    // Auto-frame's targets and the checks, as the operator reads them, each with its unit: per
    // cent of the photo's height or width, grey levels of 0 to 255.
    const face::FramingTargets& targets = start.face.targets;
    // The lower box of a pair shows a bare per cent sign and the upper one names what the share is
    // of, so that the row reads as one range.
    const QString percent = QStringLiteral(" %");
    const QString ofHeight = QStringLiteral(" % 照片高度");
    const QString ofWidth = QStringLiteral(" % 照片宽度");
    const QString greyLevels = QStringLiteral(" 灰度级");
    // Makes a new label on each call, since a widget can sit in only one row.
    const auto dash = [this] {
        return new QLabel(QStringLiteral("–"), this);
    };
    // A share of 0.655 shows as 65.5 and is read back as 0.655. Finer shares are rounded even if
    // the operator changes nothing: 0.6666 shows as 66.7 and comes back as 0.667.
    m_headMin = decimal(this, "headMin", 999, targets.headMin * 100, 1, percent);
    m_headMax = decimal(this, "headMax", 999, targets.headMax * 100, 1, ofHeight);
    form->addRow(QStringLiteral("头部高度（头顶到下巴）"),
                 row(this, {m_headMin, dash(), m_headMax}));
    m_eyeMin = decimal(this, "eyeMin", 999, targets.eyeMin * 100, 1, percent);
    m_eyeMax = decimal(this, "eyeMax", 999, targets.eyeMax * 100, 1, ofHeight);
    form->addRow(QStringLiteral("眼睛高度（距顶边）"), row(this, {m_eyeMin, dash(), m_eyeMax}));

    const face::PhotoChecks& checks = start.face.checks;
    m_checkFaceCount =
        check(this, "checkFaceCount", QStringLiteral("只有一张人脸"), checks.faceCount);
    form->addRow(QStringLiteral("保存前检查"), m_checkFaceCount);
    m_checkHeadSize =
        check(this, "checkHeadSize", QStringLiteral("头部大小，容差 ±"), checks.headSize);
    m_headTolerance = decimal(this, "headTolerance", 999, checks.headTolerance * 100, 1, ofHeight);
    form->addRow(QString(), row(this, {m_checkHeadSize, m_headTolerance}));
    m_checkCentring =
        check(this, "checkCentring", QStringLiteral("左右居中，偏离不超过"), checks.centring);
    m_centringTolerance =
        decimal(this, "centringTolerance", 999, checks.centringTolerance * 100, 1, ofWidth);
    form->addRow(QString(), row(this, {m_checkCentring, m_centringTolerance}));
    m_checkExposure = check(this, "checkExposure", QStringLiteral("脸部亮度"), checks.exposure);
    // Luminance is held in grey levels without a factor and without decimals, so a threshold of
    // 60.4 opens as 60 and is stored as 60.
    m_minLuminance = decimal(this, "minLuminance", 9999, checks.minFaceLuminance, 0);
    m_maxLuminance = decimal(this, "maxLuminance", 9999, checks.maxFaceLuminance, 0, greyLevels);
    for (QDoubleSpinBox* box : {m_minLuminance, m_maxLuminance})
        box->setToolTip(QStringLiteral("脸部的平均亮度，0（黑）到 255（白）灰度级"));
    form->addRow(QString(), row(this, {m_checkExposure, m_minLuminance, dash(), m_maxLuminance}));
    m_checkContrast =
        check(this, "checkContrast", QStringLiteral("脸部对比度不低于"), checks.contrast);
    m_minContrast = decimal(this, "minContrast", 999, checks.minFaceContrast * 100, 1,
                            QStringLiteral(" % 平均亮度"));
    m_minContrast->setToolTip(QStringLiteral("脸部亮度的标准差，占其平均亮度的百分比"));
    form->addRow(QString(), row(this, {m_checkContrast, m_minContrast}));
    m_checkSharpness =
        check(this, "checkSharpness", QStringLiteral("清晰度不低于"), checks.sharpness);
    // Unlike the contrast above, this index is shown on its stored scale; profile() must not
    // divide it by 100.
    m_minSharpness =
        decimal(this, "minSharpness", 9999, checks.minSharpness, 1, QStringLiteral(" 清晰度指数"));
    m_minSharpness->setToolTip(
        QStringLiteral("脸部细节的强弱（拉普拉斯方差）与其亮度方差之比 ×100：越模糊越小"));
    form->addRow(QString(), row(this, {m_checkSharpness, m_minSharpness}));
    m_checkBackground = check(this, "checkBackground", QStringLiteral("背景均匀，亮度波动不超过"),
                              checks.background);
    m_maxBackground =
        decimal(this, "maxBackground", 9999, checks.maxBackgroundVariation, 0, greyLevels);
    m_maxBackground->setToolTip(QStringLiteral("头部上方和两侧背景亮度的标准差，灰度级"));
    form->addRow(QString(), row(this, {m_checkBackground, m_maxBackground}));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    // Connecting to this class's accept() makes the OK button store the profile first; rejected
    // closes the dialog with nothing stored.
    connect(buttons, &QDialogButtonBox::accepted, this, &ProfileDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ProfileDialog::reject);
    form->addRow(buttons);
}

PhotoProfile ProfileDialog::profile() const {
    // Starts from a default PhotoProfile, so a field that has no widget here gets its default and
    // not the starting profile's value.
    PhotoProfile profile;
    // Spaces around the name are dropped, so that they cannot make a second profile that looks the
    // same in a list.
    profile.name = m_name->text().trimmed();
    profile.pixels = QSize(m_width->value(), m_height->value());
    profile.quality = m_quality->value();
    if (m_bySize->isChecked())
        profile.fileSize = FileSizeWindow{m_minKB->value(), m_maxKB->value()};
    profile.chroma = m_chroma->currentIndex() == 1 ? ChromaSampling::Full : ChromaSampling::Halved;
    if (m_withDpi->isChecked())
        profile.dotsPerInch = m_dpi->value();
    profile.ring = m_ring->isChecked();

    face::FramingTargets& targets = profile.face.targets;
    targets.headMin = m_headMin->value() / 100.0;
    targets.headMax = m_headMax->value() / 100.0;
    targets.eyeMin = m_eyeMin->value() / 100.0;
    targets.eyeMax = m_eyeMax->value() / 100.0;
    face::PhotoChecks& checks = profile.face.checks;
    // Thresholds are read whether or not their check is on, so a check that is switched off keeps
    // its number for later.
    checks.faceCount = m_checkFaceCount->isChecked();
    checks.headSize = m_checkHeadSize->isChecked();
    checks.headTolerance = m_headTolerance->value() / 100.0;
    checks.centring = m_checkCentring->isChecked();
    checks.centringTolerance = m_centringTolerance->value() / 100.0;
    checks.exposure = m_checkExposure->isChecked();
    checks.minFaceLuminance = m_minLuminance->value();
    checks.maxFaceLuminance = m_maxLuminance->value();
    checks.contrast = m_checkContrast->isChecked();
    checks.minFaceContrast = m_minContrast->value() / 100.0;
    checks.sharpness = m_checkSharpness->isChecked();
    checks.minSharpness = m_minSharpness->value();
    checks.background = m_checkBackground->isChecked();
    checks.maxBackgroundVariation = m_maxBackground->value();
    return profile;
}

void ProfileDialog::accept() {
    try {
        // The profile is stored while the dialog is still open, because a refusal arrives as a
        // Failure and the operator's entries must survive it.
        StoreUserProfile(profile());
    } catch (const Failure& refusal) {
        AppDialogs().message(this, refusal.description(), MessageIcon::Warning);
        // Returning without QDialog::accept() keeps exec() running in Edit().
        return;
    }
    QDialog::accept();
}

std::optional<PhotoProfile> ProfileDialog::Edit(QWidget* parent, const PhotoProfile& start) {
    ProfileDialog dialog(parent, start);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The closed dialog still holds its widgets, so this reads the same entries that accept() has
    // just stored.
    return dialog.profile();
}

} // namespace kavrel

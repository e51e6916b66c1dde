#include "ProfileDialog.h"

#include "ProfileStore.h"

#include "Dialogs.h"
#include "Failure.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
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
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setSuffix(suffix);
    return box;
}

QWidget* row(QWidget* parent, std::initializer_list<QWidget*> widgets) {
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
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
    m_quality = spin(this, "quality", 0, 999, start.quality);
    m_bySize = new QRadioButton(QStringLiteral("文件大小"), this);
    const FileSizeWindow window = start.fileSize.value_or(FileSizeWindow{20, 50});
    m_minKB = spin(this, "minKB", 0, 999999, window.minKB);
    m_maxKB = spin(this, "maxKB", 0, 999999, window.maxKB, QStringLiteral(" KB"));
    (start.fileSize ? m_bySize : m_byQuality)->setChecked(true);
    form->addRow(QStringLiteral("质量"), row(this, {m_byQuality, m_quality}));
    form->addRow(QString(),
                 row(this, {m_bySize, m_minKB, new QLabel(QStringLiteral("–"), this), m_maxKB}));

    m_chroma = new QComboBox(this);
    m_chroma->setObjectName(QStringLiteral("chroma"));
    m_chroma->addItem(QStringLiteral("4:2:0"));
    m_chroma->addItem(QStringLiteral("4:4:4"));
    m_chroma->setCurrentIndex(start.chroma == ChromaSampling::Full ? 1 : 0);
    form->addRow(QStringLiteral("色度抽样"), m_chroma);

    m_withDpi = new QCheckBox(QStringLiteral("写入分辨率"), this);
    m_withDpi->setChecked(start.dotsPerInch.has_value());
    m_dpi = spin(this, "dpi", 0, 999999, start.dotsPerInch.value_or(300), QStringLiteral(" dpi"));
    form->addRow(QStringLiteral("分辨率"), row(this, {m_withDpi, m_dpi}));

    m_ring = new QCheckBox(QStringLiteral("照片带 1 像素外框"), this);
    m_ring->setChecked(start.ring);
    form->addRow(QString(), m_ring);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ProfileDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ProfileDialog::reject);
    form->addRow(buttons);
}

PhotoProfile ProfileDialog::profile() const {
    PhotoProfile profile;
    profile.name = m_name->text().trimmed();
    profile.pixels = QSize(m_width->value(), m_height->value());
    profile.quality = m_quality->value();
    if (m_bySize->isChecked())
        profile.fileSize = FileSizeWindow{m_minKB->value(), m_maxKB->value()};
    profile.chroma = m_chroma->currentIndex() == 1 ? ChromaSampling::Full : ChromaSampling::Halved;
    if (m_withDpi->isChecked())
        profile.dotsPerInch = m_dpi->value();
    profile.ring = m_ring->isChecked();
    return profile;
}

void ProfileDialog::accept() {
    try {
        StoreUserProfile(profile());
    } catch (const Failure& refusal) {
        AppDialogs().message(this, refusal.description(), MessageIcon::Warning);
        return;
    }
    QDialog::accept();
}

std::optional<PhotoProfile> ProfileDialog::Edit(QWidget* parent, const PhotoProfile& start) {
    ProfileDialog dialog(parent, start);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.profile();
}

} // namespace kavrel

/*
 * Builds the dialog in code and turns its two radio buttons into one stored setting. The
 * constructor lays out the controls from twip measures, makes the options exclusive and connects
 * the two push buttons. After that nothing runs until a click: confirming writes the setting and
 * accepts the dialog, cancelling calls EndProcess.
 */
#include "frmSelType.h"

#include "EndProcess.h"
#include "Settings.h"
#include "Twips.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

namespace kavrel {

frmSelType::frmSelType(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      Frame1(new QGroupBox(QStringLiteral("请选择处理类型"), this)),
      opt_Cap(new QRadioButton(QStringLiteral("使用摄像头拍照"), Frame1)),
      opt_Photo(new QRadioButton(QStringLiteral("编辑剪切照片"), Frame1)),
      cmd_Next(new QPushButton(QStringLiteral("确 定"), this)),
      cmd_Cancel(new QPushButton(QStringLiteral("取 消"), this)) {
    setObjectName(QStringLiteral("frmSelType"));
    setWindowTitle(QStringLiteral("Kavrel"));

    const TwipsPerPixel factors = ScreenTwipsPerPixel();
    setFixedSize(TwipsToPixelRect(0, 0, 4695, 1770, factors).size());

    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(TwipsToPixelRect(90, 90, 4515, 1005, factors));
    // Both options are children of Frame1, so their twips count from its corner: opt_Cap at 120
    // inside a frame at 90 lies 210 from the dialog's left edge.
    opt_Cap->setObjectName(QStringLiteral("opt_Cap"));
    opt_Cap->setGeometry(TwipsToPixelRect(120, 330, 1905, 585, factors));
    opt_Photo->setObjectName(QStringLiteral("opt_Photo"));
    opt_Photo->setGeometry(TwipsToPixelRect(2430, 330, 1905, 585, factors));
    cmd_Next->setObjectName(QStringLiteral("cmd_Next"));
    cmd_Next->setGeometry(TwipsToPixelRect(2220, 1260, 1125, 375, factors));
    cmd_Cancel->setObjectName(QStringLiteral("cmd_Cancel"));
    cmd_Cancel->setGeometry(TwipsToPixelRect(3450, 1260, 1125, 375, factors));

    // Exactly one of the two is selected at any time.
    auto* options = new QButtonGroup(this);
    options->setExclusive(true);
    options->addButton(opt_Cap);
    options->addButton(opt_Photo);
    // An exclusive group starts with nothing checked. Without this line, confirming at once would
    // store "0", the value for opt_Photo.
    opt_Cap->setChecked(true);

    connect(cmd_Next, &QPushButton::clicked, this, &frmSelType::cmd_Next_Click);
    connect(cmd_Cancel, &QPushButton::clicked, this, &frmSelType::cmd_Cancel_Click);
}

void frmSelType::cmd_Next_Click() {
    // Asking opt_Cap alone is enough because the group is exclusive. The setting is written before
    // accept(), so it is already stored when the dialog reports its result.
    WriteSetting(keys::Type, opt_Cap->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    accept();
}

void frmSelType::cmd_Cancel_Click() {
    EndProcess(0);
}

} // namespace kavrel

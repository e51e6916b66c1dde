#pragma once

#include <QDialog>

class QGroupBox;
class QPushButton;
class QRadioButton;

namespace kavrel {

// The processing-type chooser: camera or picture editing. 确 定 stores the choice in the
// setting "Type" and closes; 取 消 ends the program; the close box only closes. No flow of the
// program opens it. Controls by objectName: Frame1, opt_Cap, opt_Photo, cmd_Next, cmd_Cancel.
class frmSelType : public QDialog {
    Q_OBJECT
public:
    explicit frmSelType(QWidget* owner = nullptr);

private:
    void cmd_Next_Click();
    void cmd_Cancel_Click();

    QGroupBox* Frame1;
    QRadioButton* opt_Cap;
    QRadioButton* opt_Photo;
    QPushButton* cmd_Next;
    QPushButton* cmd_Cancel;
};

} // namespace kavrel

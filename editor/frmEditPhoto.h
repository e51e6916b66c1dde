#pragma once

#include <QMainWindow>

namespace kavrel {

// The photo editor, the start-up window.
class frmEditPhoto : public QMainWindow {
    Q_OBJECT
public:
    frmEditPhoto();

    // Creates, loads and shows a fresh editor window (deleted when it is closed).
    static frmEditPhoto* OpenNew();
};

} // namespace kavrel

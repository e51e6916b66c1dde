#pragma once

class QAction;
class QWidget;

namespace kavrel {

class ProfileChooser;
class UShape;

// The windows' view options, checkable actions remembered in the settings and listed in the
// output-profile chooser's menu below the framing commands (the toolbar rows have no room left).

// 红框衬线 (both windows): the thin contrasting outline around the red frame; on unless turned
// off. Applies itself to the frame at once.
QAction* AddFrameOutlineOption(QWidget* window, ProfileChooser* chooser, UShape* frame);

// 打开时适合窗口 (the editor): a picture larger than the view opens fitted to it; off unless
// turned on, so that a picture opens at its natural size as it always did.
QAction* AddFitOnOpenOption(QWidget* window, ProfileChooser* chooser);
bool FitOnOpen();

} // namespace kavrel

#pragma once

#include <QIcon>
#include <QString>

namespace kavrel {

// The name the desktop knows the program by: its .desktop entry, its AppStream component and
// its icon in the icon theme are all called this.
inline constexpr char ApplicationId[] = "org.kavrel.Kavrel";

// The program's version, as the build sets it.
QString ApplicationVersion();

// The program's icon: the icon theme's (installed in hicolor), else the copies built in.
QIcon ApplicationIcon();

} // namespace kavrel

#pragma once

#include <QLocale>

namespace kavrel {

// Installs Qt's own translations for the locale (Debian's qt6-translations-l10n, in Qt's
// translations folder), so that the file dialogs, the message boxes' buttons and the context
// menus speak the operator's language. Returns false when Qt has none for it: Qt then stays in
// English. Needs the application object; the translations live as long as it does.
bool InstallQtTranslations(const QLocale& locale = QLocale());

} // namespace kavrel

/*
 * Loads each catalogue into its own translator and reports true when at least one was installed,
 * so a missing qtmultimedia catalogue alone does not turn the result false.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace kavrel {

bool InstallQtTranslations(const QLocale& locale) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool installed = false;
    // qtbase: dialogs, buttons, menus; qtmultimedia: the camera's error texts.
    for (const char* catalogue : {"qtbase", "qtmultimedia"}) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(locale, QLatin1String(catalogue), QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator)) {
            installed = true;
        } else {
            // Otherwise the application object, its parent, would keep the unused translator.
            delete translator;
        }
    }
    return installed;
}

} // namespace kavrel

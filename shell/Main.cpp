#include "Main.h"

#include "AppPaths.h"
#include "BuiltInTexts.h"
#include "Dialogs.h"
#include "DirectoryPower.h"
#include "EditorOpener.h"
#include "EndProcess.h"
#include "ErrorLog.h"
#include "ErrorReport.h"
#include "Failure.h"
#include "FatalSignals.h"
#include "OwnFiles.h"
#include "PictureHandOff.h"
#include "Settings.h"
#include "SingleInstance.h"
#include "StartupPaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

namespace kavrel {

namespace {
const QString trapSource = QStringLiteral("modPublic.Main");
constexpr int LeftoverAgeSeconds = 60;
} // namespace

StartupInputs RealStartupInputs() {
    return {SingleInstance::DefaultLockPath(), QCoreApplication::applicationDirPath(),
            BuiltInText(TextId::PhotoFolder), BuiltInText(TextId::PhotoFileName), QDir::homePath()};
}

bool RunStartup(const StartupInputs& inputs) {
    const QDateTime startedAt = QDateTime::currentDateTime();
    bool refused = false;
    const bool started =
        RunTrapped(trapSource, ReportOrder::HideWaitThenLogThenMessage, nullptr, [&] {
            // AppPath comes before the instance check so that a failure of the check is logged
            // next to the executable, not in the root folder.
            AppPath = AppPathOf(inputs.executableFolder);

            if (SingleInstance::Acquire(inputs.lockPath) ==
                SingleInstance::Result::AlreadyRunning) {
                refused = true;
                return;
            }
            // From here a crash leaves an entry in the log.
            LogFatalSignals();
            // Not being able to take pictures from later starts costs only that.
            if (const QString problem = ListenForHandedPictures(HandOffSocketPath(inputs.lockPath));
                !problem.isEmpty())
                WriteErrorLog(QStringLiteral("无法接收再次启动时指定的图片：%1").arg(problem), 0,
                              trapSource);

            // A settings file that cannot be read costs the remembered settings only: said once
            // here, then the program runs on its defaults and leaves the file as it is.
            if (const QStringList problems = SettingsFileProblems(); !problems.isEmpty())
                AppDialogs().message(nullptr, problems.join(QLatin1Char('\n')),
                                     MessageIcon::Warning);

            const QString photoFolder = PhotoFolderOf(inputs.photoFolderText, inputs.homeFolder);
            if (photoFolder.isEmpty())
                throw Failure(QStringLiteral("照片文件夹的名称为空"));
            CreatePhotoFolder(photoFolder);
            // A save killed part-way leaves its temporary file in the shared folder: removed
            // here once it is older than this run by more than any save takes, so that a save
            // of another desk working in the folder under this account is never cut short.
            RemoveLeftoverFiles(photoFolder, startedAt.addSecs(-LeftoverAgeSeconds));
            AddDirectoryPower(photoFolder);
            OpenEditor(PhotoPathOf(photoFolder, inputs.photoFileNameText));
        });

    if (refused && !inputs.picture.isEmpty() &&
        HandPictureToRunningProgram(HandOffSocketPath(inputs.lockPath), inputs.picture)) {
        EndProcess(0);
        return false;
    }
    if (refused) {
        AppDialogs().message(nullptr, QStringLiteral("Kavrel已运行！"), MessageIcon::Stop);
        EndProcess(AlreadyRunningExitCode);
        return false;
    }
    if (!started) {
        EndProcess(StartupFailedExitCode);
        return false;
    }
    return true;
}

bool Main(const QString& picture) {
    StartupInputs inputs = RealStartupInputs();
    inputs.picture = picture;
    return RunStartup(inputs);
}

} // namespace kavrel

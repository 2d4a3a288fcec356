/*
 * Turns the command line's options into a VerifyRequest and returns what verifyFolder makes of it.
 * The program's real path is settled first, since the folder to judge and the qt.conf read on the
 * way both follow from it. Qt's folders, the expected list and the Wayland opener are then put
 * into the same request. Bad input ends the run with ExitBadInput before verifyFolder is reached.
 */
#include "verifyonly.h"

#include "classification.h"
#include "exitcodes.h"
#include "modulelist.h"
#include "options.h"
#include "output.h"
#include "programlookup.h"
#include "prefixlayout.h"
#include "qtpaths.h"
#include "waylandsession.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace {

QString canonicalOr(const QString &path)
{
    // canonicalFilePath is empty for a path that does not exist; the absolute, cleaned path then
    // stands in, so a/../b under /x gives /x/b.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : canonical;
}

} // namespace

int verifyOnly(const DeployOptions &options, const VerifyOutput &output)
{
    const auto bad = [&](const QString &text) {
        output.failure(text);
        return int(ExitBadInput);
    };
    if (!QFileInfo(options.bin).isDir())
        return bad(QStringLiteral("the bin folder does not exist: ") + shown(options.bin));
    if (!QFileInfo(options.plugins).isDir())
        return bad(QStringLiteral("the plugins folder does not exist: ") + shown(options.plugins));
    // Only a bare name is looked up: "app" goes through findProgram, while "./app" is taken as a
    // path from the current folder. The messages name options.program, since program may be empty
    // after the lookup.
    QString program = options.program;
    if (!program.contains(QLatin1Char('/')) && !program.contains(QDir::separator()))
        program = findProgram(program);
    const QFileInfo info(program);
    if (program.isEmpty() || !info.exists())
        return bad(QStringLiteral("program not found: ") + shown(options.program));
    if (!info.isFile() || !info.isExecutable())
        return bad(QStringLiteral("not an executable file: ") + shown(options.program));

    // The folder judged is the one the program really lies in: a link to a
    // folder's program elsewhere checks that folder.
    const QString real = info.canonicalFilePath();
    VerifyRequest request;
    request.program = real.isEmpty() ? info.absoluteFilePath() : real;
    // A prefix folder's program lies in its bin folder: the list, else the
    // qt.conf beside it, tells.
    QString listLayout;
    if (!options.expectFile.isEmpty())
        listLayout = layoutOfList(options.expectFile);
    QtPaths besideProgram;
    const QString programFolder = QFileInfo(request.program).absolutePath();
    const bool confRead =
        qtPathsFromQtConf(QDir(programFolder).filePath(QStringLiteral("qt.conf")), besideProgram);
    request.folder = canonicalOr(
        deployedRootOf(programFolder, confRead ? besideProgram.prefix : QString(), listLayout));
    request.arguments = options.arguments;
    // Qt's own data, translations and helpers, as its QtCore names them, are
    // out of sight as well.
    request.folders = QtFolders::fromFields(options.bin, options.plugins);
    QtPaths qtPaths;
    const QString qtCore = findQtCore({}, request.folders.bin);
    // With no QtCore found or read, request.folders stays as built from the two folders given.
    if (!qtCore.isEmpty() && qtPathsFromQtCore(qtCore, qtPaths))
        request.folders.takeConfigured(qtPaths);
    request.systemRoot = systemRootFor(QProcessEnvironment::systemEnvironment());
    request.timeoutMs = options.timeoutMs;
    request.desktops = options.desktops;
    QString reason;
    if (!options.expectFile.isEmpty() && !addExpectedFromList(options.expectFile, request, reason))
        return bad(reason);
    // The opener keeps a reference to this session, so it must outlive verifyFolder; no compositor
    // is opened until the opener is called.
    WaylandSession wayland;
    request.openWayland = waylandOpener(wayland);
    return verifyFolder(request, output);
}

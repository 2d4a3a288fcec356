/*
 * Adds to a run's modules the plugins that the Qt modules among them may load on demand, with the
 * libraries those plugins need. pluginsByModule goes from each held Qt module to its families and
 * from each family to the plugins of its folder. NeedsResolver then follows a plugin's needs
 * through the Qt installation, and the plugin is added or dropped as a whole. Accepted libraries
 * are reported back to the resolver, so the order matters: what one plugin brought is not added
 * again for the next.
 */
#include "pluginsbymodule.h"

#include "classification.h"
#include "pluginneeds.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

struct QtModule
{
    QString name;
    int major;
    bool debug; // a Windows debug build's library ("Qt5Guid.dll")
};

// The libraries a plugin needs that the folder does not hold yet, or the
// first name nothing provides.
struct Needs
{
    // Filled as the search goes on, so it may be partly filled when missing or otherQt is set; the
    // caller must test those first.
    QStringList libraries; // of the installation, to deploy
    QString missing;
    bool otherQt = false;   // it needs a Qt library of another major version
    bool notModule = false; // no library at all
};

// Holds the loader names of what is deployed so far, in the form libraryKey gives. needsOf changes
// nothing, so a rejected plugin leaves no trace; hold must be called for each library once it is
// accepted.
class NeedsResolver
{
public:
    NeedsResolver(const QVector<ClassifiedModule> &modules, const QtFolders &folders,
                  const QString &systemRoot, PluginSystem system)
        : m_folders(folders), m_systemRoot(systemRoot), m_system(system)
    {
        for (const ClassifiedModule &m : modules)
            for (const QString &name : libraryNames(m.path))
                m_held.insert(name);
    }

    // Works through a list that grows: a library found in the installation puts its own needs at
    // the end. If a plugin needs A, and A needs B, then B is resolved in a later round.
    Needs needsOf(const QString &plugin, int qtMajor) const
    {
        Needs result;
        QSet<QString> seen;
        QStringList toResolve;
        if (!readLibraryNeeds(plugin, toResolve)) {
            result.notModule = true;
            return result;
        }
        while (!toResolve.isEmpty()) {
            const QString name = toResolve.takeFirst();
            const QString key = libraryKey(name);
            // Without seen, two libraries that need each other would keep the loop going. The
            // needs of a library already held are not followed.
            if (seen.contains(key) || m_held.contains(key))
                continue;
            seen.insert(key);
            // A plugins folder of another Qt than the one the program loaded.
            QString qtModule;
            int major = 0;
            const bool qtLibrary = qtModuleOfLibrary(name, m_system, qtModule, major);
            if (qtLibrary && major != qtMajor) {
                result.otherQt = true;
                return result;
            }
            // The installation comes before the system, so a library both have is deployed from
            // the installation, unless it is classified as the system's.
            const QString inBin = installationFile(name);
            if (!inBin.isEmpty()) {
                // What lies in the installation comes along as the run's
                // libraries do (where the distribution's Qt lies among the
                // system's libraries, those too); the base system stays.
                if (classifyModule(inBin, m_folders, m_systemRoot) == System)
                    continue;
                result.libraries << inBin;
                // The result is not used: a file whose needs cannot be read simply adds none.
                readLibraryNeeds(inBin, toResolve);
                continue;
            }
            if (providedBySystem(name, m_systemRoot))
                continue;
            result.missing = name;
            return result;
        }
        return result;
    }

    void hold(const QString &library)
    {
        for (const QString &name : libraryNames(library))
            m_held.insert(name);
    }

private:
    // The file of name in the installation's bin folder, links resolved as
    // the kernel names it; empty when there is none.
    QString installationFile(const QString &name) const
    {
        // A name with a slash is a path of its own, not a file name to look for in the bin folder.
        if (m_folders.bin.isEmpty() || name.contains(QLatin1Char('/')))
            return {};
        const QFileInfo file(QDir(m_folders.bin).filePath(name));
        return file.isFile() ? file.canonicalFilePath() : QString();
    }

    QtFolders m_folders;
    QString m_systemRoot;
    PluginSystem m_system;
    QSet<QString> m_held;
};

QVector<QtModule> heldQtModules(const QVector<ClassifiedModule> &modules, PluginSystem system)
{
    QVector<QtModule> held;
    QSet<QString> seen;
    for (const ClassifiedModule &m : modules) {
        if (!m.checked || m.group == System)
            continue;
        const QString fileName = QFileInfo(m.path).fileName();
        QtModule module;
        if (!qtModuleOfLibrary(fileName, system, module.name, module.major))
            continue;
        // For the module "Gui" this looks for "Guid.dll" at the end: "Qt5Guid.dll" is a debug
        // library, "Qt5Gui.dll" is not.
        module.debug = system == PluginSystem::Windows
            && fileName.endsWith(module.name + QLatin1String("d.dll"), Qt::CaseInsensitive);
        // Name and major version together, as "Gui5", so each pair is given once. The first
        // library found for it decides whether it counts as debug.
        const QString key = module.name + QString::number(module.major);
        if (!seen.contains(key)) {
            seen.insert(key);
            held << module;
        }
    }
    return held;
}

// The plugins of the family's folder it takes, in name order; of a Windows
// plugin built both ways, the one of the build the program loaded.
QStringList familyPlugins(const QString &folder, const PluginFamily &family, PluginSystem system,
                          bool debug)
{
    QStringList plugins;
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    QSet<QString> lowered;
    // Lowered so that the two builds of a plugin are paired without regard to letter case.
    for (const QString &name : names)
        lowered.insert(name.toLower());
    for (const QString &name : names) {
        if (!familyTakes(family, name, system))
            continue;
        if (system == PluginSystem::Windows) {
            const QString lower = name.toLower();
            // A final d counts as the debug mark just when the name without it is there too:
            // "qwindowsd.dll" beside "qwindows.dll". A plugin whose own name ends in d is thus
            // kept.
            const bool isDebugForm = lower.endsWith(QLatin1String("d.dll"))
                && lowered.contains(lower.left(lower.size() - 5) + QLatin1String(".dll"));
            const bool hasDebugForm =
                lowered.contains(lower.left(lower.size() - 4) + QLatin1String("d.dll"));
            // With both builds there, a debug program drops "qwindows.dll" and a release program
            // drops "qwindowsd.dll". A plugin with a single build is taken either way.
            if ((debug && hasDebugForm) || (!debug && isDebugForm))
                continue;
        }
        plugins << dir.filePath(name);
    }
    return plugins;
}

} // namespace

PluginsByModule pluginsByModule(const QVector<ClassifiedModule> &modules, const QtFolders &folders,
                                const QString &systemRoot, PluginSystem system)
{
    PluginsByModule result;
    if (folders.plugins.isEmpty())
        return result;
    QSet<QString> there;
    for (const ClassifiedModule &m : modules) {
        // Resolved, so that a plugin reached through a link is known as the file the run loaded.
        // The path is empty for a file that does not exist, and then the path as given stands in.
        const QString real = QFileInfo(m.path).canonicalFilePath();
        there.insert(libraryKey(real.isEmpty() ? m.path : real));
    }
    NeedsResolver resolver(modules, folders, systemRoot, system);
    const QDir pluginsFolder(folders.plugins);
    for (const QtModule &module : heldQtModules(modules, system)) {
        bool wayland = false;
        for (const PluginFamily &family : pluginFamilies(module.name, module.major, system)) {
            // The flag is set by families handled earlier for the same module, so the one that
            // holds the platform plugins must come before those that depend on it.
            if (family.withWayland && !wayland)
                continue;
            int count = 0;
            for (const QString &plugin :
                 familyPlugins(pluginsFolder.filePath(family.folder), family, system, module.debug)) {
                const QString key = libraryKey(QFileInfo(plugin).canonicalFilePath());
                if (there.contains(key))
                    continue;
                const Needs needs = resolver.needsOf(plugin, module.major);
                // Passed over without a line, unlike a plugin with a missing library.
                if (needs.otherQt || needs.notModule)
                    continue;
                const QString shown = family.folder + QLatin1Char('/') + QFileInfo(plugin).fileName();
                if (!needs.missing.isEmpty()) {
                    result.lines << QStringLiteral("plugins by module: ") + shown
                            + QStringLiteral(" left out: it needs ") + needs.missing
                            + QStringLiteral(", found neither in the Qt installation nor on "
                                             "this system");
                    continue;
                }
                // Noted at once, so that a plugin two families take is added and counted once.
                there.insert(key);
                result.added.append({plugin, Plugins, true});
                for (const QString &library : needs.libraries) {
                    // From here on needsOf passes over this library, so the next plugin that needs
                    // it does not list it again.
                    resolver.hold(library);
                    result.added.append({library, Bin, true});
                }
                ++count;
                wayland = wayland || isWaylandPlatform(family, QFileInfo(plugin).fileName());
            }
            // A Wayland platform that the run loaded brings its parts too.
            for (const ClassifiedModule &m : modules) {
                const QFileInfo file(m.path);
                wayland = wayland
                    || (file.dir().dirName() == family.folder
                        && isWaylandPlatform(family, file.fileName()));
            }
            // Libraries are not in the count. A line reads "plugins by module: platforms for
            // Qt5Gui, 2 plugins added beside the run's".
            if (count > 0)
                result.lines << QStringLiteral("plugins by module: ") + family.folder
                        + QStringLiteral(" for Qt") + QString::number(module.major) + module.name
                        + QStringLiteral(", ") + QString::number(count)
                        + (count == 1 ? QStringLiteral(" plugin") : QStringLiteral(" plugins"))
                        + QStringLiteral(" added beside the run's");
        }
    }
    return result;
}

/*
 * Sorts the modules of the run's programs into two sets, by whether the program that mapped them
 * is deployed, and returns the second less the first.
 */
#include "othersonly.h"

#include <QFileInfo>

QSet<QString> modulesOfOthersOnly(const QVector<ProgramModules> &programs,
                                  const QStringList &deployed)
{
    // The kernel names executables by their real paths.
    QSet<QString> deployedSet(deployed.cbegin(), deployed.cend());
    for (const QString &file : deployed) {
        const QString real = QFileInfo(file).canonicalFilePath();
        if (!real.isEmpty())
            deployedSet.insert(real);
    }
    QSet<QString> ofDeployed, ofOthers;
    for (const ProgramModules &program : programs)
        for (const QString &module : program.modules)
            (deployedSet.contains(program.executable) ? ofDeployed : ofOthers).insert(module);
    if (ofDeployed.isEmpty())
        return {};
    // A library that both kinds of program mapped is in both sets, so the subtraction keeps it out
    // of the result.
    return ofOthers.subtract(ofDeployed);
}

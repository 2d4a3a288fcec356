#pragma once

// A run may start programs that are not deployed (a player starts mpv, a
// tool that loads no Qt): what only they mapped (their codecs, their own
// libraries) is nothing the deployed programs need, wherever it lies.

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// One executable of the run and the modules mapped while it ran.
struct ProgramModules
{
    QString executable;
    QStringList modules;
};

// The modules that only programs not among deployed mapped. None when the
// deployed programs' own modules are not known (no image of theirs with a
// module), so that nothing is taken out unseen.
QSet<QString> modulesOfOthersOnly(const QVector<ProgramModules> &programs,
                                  const QStringList &deployed);

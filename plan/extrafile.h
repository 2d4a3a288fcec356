#pragma once

// A file deployed to a place of its own in the destination, besides the
// modules: another executable of the run, or a file the run read.

#include <QString>
#include <QVector>

struct ExtraFile
{
    QString source;
    QString target;          // relative to the destination root
    bool executable = false; // gets an executable's fix-ups
    bool keepTime = false;   // keeps its source's modification time
};

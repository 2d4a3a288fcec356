#pragma once

// A module as Update's tree and vantrell-deploy's list hold it: its path,
// its group and whether it is deployed.

#include "classification.h"

#include <QString>

struct ClassifiedModule
{
    QString path;
    ModuleGroup group;
    bool checked;
};

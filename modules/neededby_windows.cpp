// On Windows the groups and checks come from the folders and names alone.

#include "neededby.h"

void applyNeededByRules(QVector<ModuleChoice> &)
{
}

/*
 * Gives the class its out-of-line virtual destructor; the other members are inline.
 */
#include "backup/XlateTablespaceMap.h"

#include "foundation/Revisor.h"

QEV_REVISION(XlateTablespaceMap);

XlateTablespaceMap::~XlateTablespaceMap() = default;

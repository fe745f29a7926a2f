/*
 * Gives callbacks neutral defaults: the base call ignores its arguments and continues.
 */
#include "logs/XActionCallback.h"

#include "foundation/Revisor.h"

QEV_REVISION(XActionCallback);

XActionCallback::~XActionCallback() = default;

int XActionCallback::TypeOf() const { return TYPE_ID; }

bool XActionCallback::operator()(XAction*, bool) { return true; }

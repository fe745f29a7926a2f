/*
 * Supplies the interface's out-of-line defaults; the default statusRun takes no events.
 */
#include "foundation/UIListener.h"
#include "foundation/Revisor.h"

QEV_REVISION(UIListener);

UIListener::~UIListener() = default;

bool UIListener::statusRun(UIEvent* const*, size_t) { return false; }

/*
 * Matches unconditionally, so in a list this rule's verdict settles every record that reaches it.
 */
#include "logs/Rule_Generic.h"

bool Rule_Generic::Match(const DB2LogRecord&) const { return true; }

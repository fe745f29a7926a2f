/*
 * Passes the message key and one integer straight to Exception and adds no state.
 */
#include "backup/ExceptionExtract.h"

#include "foundation/Revisor.h"

QEV_REVISION(ExceptionExtract);

ExceptionExtract::ExceptionExtract(const char* key, int n) : Exception(key, n) {}

ExceptionExtract::ExceptionExtract(const ExceptionExtract& other) = default;

ExceptionExtract::~ExceptionExtract() = default;

/*
 * Formats a table identity; the longest result takes 25 characters.
 */
#include "logs/TIDFID.h"

#include <cstdio>

std::string ToString(const TIDFID& id) {
  char text[32];
  snprintf(text, sizeof text, "[%d/%d]", static_cast<int>(id.TID), static_cast<int>(id.FID));
  return text;
}

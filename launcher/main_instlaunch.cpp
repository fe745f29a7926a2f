/*
 * Hands the arguments to LauncherMain and returns its result as exit status.
 */
#include "Launcher.h"

int main(int argc, char** argv) { return LauncherMain(argc, argv); }

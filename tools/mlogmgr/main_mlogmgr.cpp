// mlogmgr: the command-line front end of the minilog set.
#include "mlogmgr/Mlogmgr.h"

int main(int argc, char** argv) { return Mlogmgr::Main(argc, argv); }

// tabxlat: the command-line front end of table extraction and translated
// recovery.
#include "tabxlat/Tabxlat.h"

int main(int argc, char** argv) { return Tabxlat::Main(argc, argv); }

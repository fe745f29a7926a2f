// logalyze: the command-line front end of the log analysis.
#include "logalyze/Logalyze.h"

int main(int argc, char** argv) { return Logalyze::Main(argc, argv); }

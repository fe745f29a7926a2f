// db2set stand-in: prints the value of one registry variable of the
// instance named by DB2INSTANCE (state under $HOME/sqllib).
//
//   db2set NAME     the value on one line; exit status 0
//                   "DBI1303W  Variable not set." and status 1 when unset
// Setting values and the other options of DB2's program are not offered:
// they, and wrong arguments, give "DBI1302E" with the usage and status 2.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "StandinState.h"

namespace {

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: db2set NAME\n"
               "Prints the value of the registry variable NAME of the instance named by\n"
               "DB2INSTANCE.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "-?") == 0 ||
                    std::strcmp(argv[1], "--help") == 0)) {
    Usage(stdout);
    return 0;
  }
  if (argc != 2 || !db2standin::IsRegistryName(argv[1])) {
    std::fprintf(stderr, "DBI1302E  Invalid parameter detected.\n");
    Usage(stderr);
    return 2;
  }
  const char* instance = std::getenv("DB2INSTANCE");
  const char* home = std::getenv("HOME");
  if (!instance || !*instance || !home || !*home) {
    std::fprintf(stderr, "DBI1305E  The instance cannot be found.\n");
    return 2;
  }
  try {
    db2standin::Db state(db2standin::StatePath(home), db2standin::Db::Mode::ReadOnly);
    std::string name = argv[1];
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto value = state.QueryText("SELECT value FROM registry WHERE upper(name) = ?", name);
    if (!value) {
      std::printf("DBI1303W  Variable not set.\n");
      return 1;
    }
    std::printf("%s\n", value->c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "DBI1305E  The instance cannot be found: %s\n", e.what());
    return 2;
  }
}

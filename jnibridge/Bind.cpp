// Native of com.dulvaren.db2.Bind: binds a bind file to the connected
// database with the BIND options the GUI gives.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "JNIRuntime.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/Revisor.h"

// Turns the option texts, the number and the names from Java into DB2's option array and hands it
// to sqlabndx. callBind copies the Java strings into C++ strings and sqlchar blocks;
// makeBindOptions translates the texts through the small value functions and packs the result into
// one block. DB2's answer comes back in the sqlca, from which checkError makes the Java exception,
// if any. The option array holds the addresses of the sqlchar blocks, so these must live until
// sqlabndx has returned.
QEV_REVISION(Bind);

namespace {

// One option before it is copied into DB2's block. The value is as wide as a pointer because it
// carries either a plain number or the address of an sqlchar.
struct Option {
  sqluint32 type;
  uintptr_t value;
};

sqluint32 isolationValue(const std::string& t) {
  if (t == "RR") return 0;
  if (t == "RS") return 3;
  if (t == "UR") return 2;
  return 1;  // "CS" and anything else
}

// letters and values run in parallel: the index of the matching letter picks the value. Only the
// first character of t counts, and its case matters. With "BDEHIR" and {1, 5, 3, 4, 2, 0}, a text
// starting with H matches index 3 and gives 4; a letter not listed gives otherwise.
sqluint32 firstCharValue(const std::string& t, const char* letters, const sqluint32* values, sqluint32 otherwise) {
  for (size_t i = 0; letters[i] != '\0'; ++i)
    if (t[0] == letters[i]) return values[i];
  return otherwise;
}

// Levels outside the listed set fall back to 5, so 4, 6 and 8 give 5, as does 12.
sqluint32 queryoptValue(jint q) {
  switch (q) {
    case 0: case 1: case 2: case 3: case 5: case 7: case 9: return static_cast<sqluint32>(q);
    default: return 5;
  }
}

// The value is the character code of the digit, not the number: "3" gives '3', which is 51 in
// ASCII. Text without a leading number makes atoi return 0, and that, like "7", gives '0'.
sqluint32 datetimeValue(const std::string& t) {
  int n = std::atoi(t.c_str());
  return n >= 1 && n <= 5 ? static_cast<sqluint32>('0' + n) : static_cast<sqluint32>('0');
}

// The texts of the options, in the order of DB2's option table.
struct BindTexts {
  std::string isolation, blocking, insert, explain, explsnap, sqlwarn, degree, validate, dynamicrules, sqlerror,
      datetime;
};

}  // namespace

// DB2's option array of the options given: a text option when its text is
// not empty, QUERYOPT when it is not negative, an sqlchar option when its
// String was given. The block is sized from DB2's structures, so that a
// pointer-valued option fits whatever the width of a pointer; free() it.
struct sqlopt* makeBindOptions(JNIEnv* env, const BindTexts& t, jint queryopt, struct sqlchar* owner,
                               struct sqlchar* qualifier, struct sqlchar* funcpath, struct sqlchar* collection) {
  static const sqluint32 kBlocking[] = {1, 2, 0};
  static const sqluint32 kExplain[] = {0, 1, 2};
  static const sqluint32 kRules[] = {1, 5, 3, 4, 2, 0};
  std::vector<Option> options;
  if (!t.isolation.empty()) options.push_back({SQL_ISO_OPT, isolationValue(t.isolation)});
  if (!t.blocking.empty()) options.push_back({SQL_BLOCK_OPT, firstCharValue(t.blocking, "BNU", kBlocking, 0)});
  if (!t.insert.empty()) options.push_back({SQL_INSERT_OPT, t.insert == "Y" ? 1u : 0u});
  // A negative level means the option is left out altogether, which differs from an unlisted level
  // such as 4, which is sent as 5.
  if (queryopt >= 0) options.push_back({SQL_QUERYOPT_OPT, queryoptValue(queryopt)});
  if (!t.explain.empty()) options.push_back({SQL_EXPLAIN_OPT, firstCharValue(t.explain, "NYA", kExplain, 0)});
  if (!t.explsnap.empty()) options.push_back({SQL_EXPLSNAP_OPT, firstCharValue(t.explsnap, "NYA", kExplain, 0)});
  if (!t.sqlwarn.empty()) options.push_back({SQL_SQLWARN_OPT, t.sqlwarn == "N" ? 0u : 1u});
  if (!t.degree.empty())
    options.push_back({SQL_DEGREE_OPT, t.degree == "ANY" ? 0u : static_cast<sqluint32>(std::atoi(t.degree.c_str()))});
  if (!t.validate.empty()) options.push_back({SQL_VALIDATE_OPT, t.validate == "R" ? 1u : 0u});
  if (!t.dynamicrules.empty())
    options.push_back({SQL_DYNAMICRULES_OPT, firstCharValue(t.dynamicrules, "BDEHIR", kRules, 0)});
  if (!t.sqlerror.empty()) options.push_back({SQL_SQLERROR_OPT, t.sqlerror == "C" ? 2u : 0u});
  if (!t.datetime.empty()) options.push_back({SQL_DATETIME_OPT, datetimeValue(t.datetime)});
  // From here on the value is an address. Nothing is copied, so the caller keeps ownership and
  // frees the sqlchar only after the bind call.
  if (owner != nullptr) options.push_back({SQL_OWNER_OPT, reinterpret_cast<uintptr_t>(owner)});
  if (qualifier != nullptr) options.push_back({SQL_QUALIFIER_OPT, reinterpret_cast<uintptr_t>(qualifier)});
  if (funcpath != nullptr) options.push_back({SQL_FUNCTION_PATH, reinterpret_cast<uintptr_t>(funcpath)});
  if (collection != nullptr) options.push_back({SQL_COLLECTION_OPT, reinterpret_cast<uintptr_t>(collection)});

  const size_t n = options.size();
  // Header and options lie in one block, so a single free releases both. With no options there is
  // still room for one, while the header counts stay 0.
  auto* block = static_cast<struct sqlopt*>(std::calloc(1, sizeof(struct sqloptheader) + sizeof(struct sqloptions) * (n ? n : 1)));
  if (block == nullptr) {
    throwOutOfMemory(env);
    return nullptr;
  }
  block->header.allocated = static_cast<sqluint32>(n);
  block->header.used = static_cast<sqluint32>(n);
  for (size_t i = 0; i < n; ++i) {
    block->option[i].type = options[i].type;
    block->option[i].val = options[i].value;
  }
  return block;
}

extern "C" {

JNIEXPORT void JNICALL Java_com_dulvaren_db2_Bind_callBind(
    JNIEnv* env, jobject, jstring isolation, jstring blocking, jstring insert, jstring funcpath, jint queryopt,
    jint /*unused*/, jstring explain, jstring explsnap, jstring sqlwarn, jstring degree, jstring validate,
    jstring dynamicrules, jstring sqlerror, jstring datetime, jstring bindFile, jstring owner, jstring qualifier,
    jstring msgFile, jstring collection) {
  QEV_NATIVE_GUARD(env, [&]() {
    DB2CLIConnection* connection = getCurrentCLIConnection(env);
    if (connection == nullptr) return;
    BindTexts t;
    std::string file, messages;
    struct sqlchar* chars[4] = {nullptr, nullptr, nullptr, nullptr};  // funcpath, owner, qualifier, collection
    const jstring charSources[4] = {funcpath, owner, qualifier, collection};
    getJavaStringNative(env, isolation, t.isolation);
    getJavaStringNative(env, blocking, t.blocking);
    getJavaStringNative(env, insert, t.insert);
    // The loop stops at the first pending exception, because most JNI functions must not be called
    // while one is pending. A name that is null keeps its null slot, and makeBindOptions then
    // leaves that option out.
    for (int i = 0; i < 4 && !env->ExceptionCheck(); ++i)
      if (charSources[i] != nullptr) getJavaStringNative(env, charSources[i], &chars[i]);
    const std::pair<jstring, std::string*> texts[] = {
        {explain, &t.explain},   {explsnap, &t.explsnap},         {sqlwarn, &t.sqlwarn},
        {degree, &t.degree},     {validate, &t.validate},         {dynamicrules, &t.dynamicrules},
        {sqlerror, &t.sqlerror}, {datetime, &t.datetime},         {bindFile, &file},
        {msgFile, &messages}};
    for (const auto& [source, target] : texts)
      if (!env->ExceptionCheck()) getJavaStringNative(env, source, *target);
    if (!env->ExceptionCheck()) {
      // The slots of chars follow the order funcpath, owner, qualifier, collection, whereas the
      // parameters want owner and qualifier first; hence the indexes 1, 2, 0, 3.
      struct sqlopt* options = makeBindOptions(env, t, queryopt, chars[1], chars[2], chars[0], chars[3]);
      if (options != nullptr) {
        struct sqlca ca;
        std::memset(&ca, 0, sizeof ca);
        sqlabndx(file.data(), messages.data(), options, &ca);
        std::free(options);
        throwIfAny(env, checkError(env, &ca));
      }
    }
    // Reached after a failed conversion too, when some slots are still null; free ignores those.
    for (struct sqlchar* c : chars) std::free(c);
    detachConnectionQuietly(connection);
  });
}

}  // extern "C"

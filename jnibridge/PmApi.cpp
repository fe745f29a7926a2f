// Natives of com.dulvaren.db2.PmApi: DB2 IMPORT and LOAD of an IXF file into a
// table of the current connection's database, table extraction from a backup
// image and translated recovery into a target database through the object
// translator, and three read-only queries of the log catalog that the
// catalog history keeps under the system-storage path.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "JNIRuntime.h"
#include "backup/DB2ObjTranslator.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/Exception.h"
#include "foundation/Revisor.h"
#include "foundation/SQLU_LSN.h"
#include "foundation/TimeStamps.h"
#include "history/MetaInformer.h"
#include "history/MetaInformerFactory.h"
#include "history/SCatalogLog.h"

QEV_REVISION(PmApi);

namespace {

// The catch-all text of these natives.
constexpr const char* kInternalError = "Internal error";
// DB2's database partition numbers.
constexpr jint kMaxPartition = 999;
constexpr uint32_t kActiveLog = 0xFFFFFFFFu;

// A Java exception is pending (a text could not be converted): the error
// mapping leaves it as it is.
struct JavaPending {};

bool isTrue(jboolean value) { return value == 1; }

// The name of a log file: "S0000123.LOG", or "<ACTIVE LOG>" for the marker
// of the active log.
std::string logFileName(uint32_t logFile) {
  if (logFile == kActiveLog) return "<ACTIVE LOG>";
  char name[32];
  std::snprintf(name, sizeof name, "S%07u.LOG", logFile);
  return name;
}

// Bytes of a Java String (null: empty); a failed conversion leaves its Java
// exception pending and gives nothing.
std::optional<std::string> bytesOf(JNIEnv* env, jstring text) {
  std::string out;
  getJavaStringNative(env, text, out);
  if (env->ExceptionCheck()) return std::nullopt;
  return out;
}

// The same inside a mapped body: a failed conversion ends the body.
std::string bytesOrThrow(JNIEnv* env, jstring text) {
  std::optional<std::string> out = bytesOf(env, text);
  if (!out) throw JavaPending{};
  return *out;
}

// A table name as SQL writes it, optionally qualified by its schema, in the
// delimited form the action string of an import or load needs. Each part is
// either delimited (taken as written, "" standing for a quote inside) or
// ordinary (blanks around it dropped, folded to upper case as DB2 folds
// ordinary identifiers); each goes out between double quotes with its inner
// quotes doubled, so no text of the name can change the statement DB2
// runs. Nothing for a text that is no such name.
std::optional<std::string> delimitedTableName(const std::string& text) {
  std::vector<std::string> parts;
  size_t pos = 0;
  auto skipBlanks = [&] {
    while (pos < text.size() && text[pos] == ' ') ++pos;
  };
  for (;;) {
    skipBlanks();
    std::string part;
    if (pos < text.size() && text[pos] == '"') {
      ++pos;
      bool closed = false;
      while (pos < text.size()) {
        if (text[pos] == '"') {
          if (pos + 1 < text.size() && text[pos + 1] == '"') {
            part += '"';
            pos += 2;
            continue;
          }
          ++pos;
          closed = true;
          break;
        }
        part += text[pos++];
      }
      if (!closed) return std::nullopt;
      skipBlanks();
    } else {
      while (pos < text.size() && text[pos] != '.' && text[pos] != '"') part += text[pos++];
      while (!part.empty() && part.back() == ' ') part.pop_back();
      for (char& c : part)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (part.empty()) return std::nullopt;
    parts.push_back(part);
    if (pos == text.size()) break;
    if (text[pos] != '.' || parts.size() == 2) return std::nullopt;
    ++pos;
  }
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += '.';
    out += '"';
    for (char c : part) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

void freeSqlchar(struct sqlchar* text) { std::free(text); }

// A DB2 sqlchar of the text: its 16-bit length, the characters and a
// terminating zero, in a block of length + 4 bytes.
struct sqlchar* newSqlchar(const std::string& text) {
  if (text.size() > SHRT_MAX) return nullptr;
  auto* block = static_cast<struct sqlchar*>(std::malloc(text.size() + 4));
  if (block == nullptr) return nullptr;
  block->length = static_cast<short>(text.size());
  std::memcpy(block->data, text.data(), text.size());
  block->data[text.size()] = '\0';
  return block;
}

// What an import or load call made for DB2, freed when the call ends.
struct UtilityArgs {
  std::unique_ptr<struct sqlchar, decltype(&freeSqlchar)> action{nullptr, &freeSqlchar};
  std::unique_ptr<struct sqlchar, decltype(&freeSqlchar)> modifier{nullptr, &freeSqlchar};
  std::unique_ptr<struct sqlu_media_list, decltype(&freeMediaList)> lobPaths{nullptr, &freeMediaList};
  struct sqldcol columns {};

  // The action "<verb> " and the delimited table, the LOB path list and
  // "lobsinfile" when lobPaths is given, then the modifier words that
  // apply; false with a Java exception pending when a part cannot be made.
  bool Make(JNIEnv* env, const char* verb, jstring table, jobject lobPathList,
            const std::vector<std::pair<bool, const char*>>& words) {
    columns.dcolmeth = SQL_METH_D;
    columns.dcolnum = 0;
    const std::optional<std::string> name = bytesOf(env, table);
    if (!name) return false;
    const std::optional<std::string> delimited = delimitedTableName(*name);
    if (!delimited) {
      throwIllegalArgument(env, "the table is not an SQL table name");
      return false;
    }
    std::string modifierText;
    if (lobPathList != nullptr) {
      lobPaths.reset(makeMediaList(env, SQLU_LOCAL_MEDIA, 0, lobPathList));
      if (!lobPaths) return false;
      modifierText = "lobsinfile";
    }
    for (const auto& [applies, word] : words)
      if (applies) modifierText += word;
    action.reset(newSqlchar(std::string(verb) + *delimited));
    modifier.reset(newSqlchar(modifierText));
    if (!action || !modifier) {
      throwIllegalArgument(env, "text too long for a DB2 sqlchar");
      return false;
    }
    return true;
  }
};

using MediaList = std::unique_ptr<struct sqlu_media_list, decltype(&freeMediaList)>;

// The translator of an extraction or recovery on the connection, with the
// texts given (null: not applied) handed to their setters in order.
using TextSetter = void (*)(DB2ObjTranslator&, const std::string&);

void applyTexts(JNIEnv* env, DB2ObjTranslator& translator, std::initializer_list<std::pair<jstring, TextSetter>> texts) {
  for (const auto& [value, setter] : texts)
    if (value != nullptr) setter(translator, bytesOrThrow(env, value));
}

void setSourceTime(DB2ObjTranslator& t, const std::string& v) { t.SetSourceTime(v.c_str()); }
void setExportFormat(DB2ObjTranslator& t, const std::string& v) { t.SetExportFormat(v.c_str()); }
void setTranslationMap(DB2ObjTranslator& t, const std::string& v) { t.SetTranslationMap(v.c_str()); }
void setOutputDirectory(DB2ObjTranslator& t, const std::string& v) { t.SetOutputFileName(v.c_str()); }
void setTargetDatabase(DB2ObjTranslator& t, const std::string& v) { t.SetTargetDatabase(v.c_str()); }

// A partition number of a log-catalog query: negative counts as 0; one
// outside DB2's range is refused (the catalog directory is named after it).
std::optional<short> catalogPartition(JNIEnv* env, jint node) {
  if (node < 0) return short{0};
  if (node > kMaxPartition) {
    throwIllegalArgument(env, "partition number out of range");
    return std::nullopt;
  }
  return static_cast<short>(node);
}

std::unique_ptr<MetaInformer> openLogCatalog(const std::string& base, const std::string& database, short node) {
  std::unique_ptr<MetaInformer> catalog(MetaInformerFactory::Get().Create(false));
  catalog->SetBasePath(base, node);
  catalog->OpenCatalog(database);
  return catalog;
}

// A time bound of the by-table queries in the DB2 time-stamp layout; an
// empty text is the open bound. A text that is no time is refused: its
// failure value would silently move the bound.
long timeBound(const std::string& text, long open) {
  if (text.empty()) return open;
  const long time = packtimestamp(text.c_str(), 0);
  if (time == TIME_UNASSIGNED) throw Exception("QEV0119E", text.c_str());
  return time;
}

// A String[] of the size, every element the empty String; null with a Java
// exception pending when it cannot be made.
jobjectArray newEmptyStrings(JNIEnv* env, jsize size) {
  jstring empty = env->NewStringUTF("");
  if (empty == nullptr) return nullptr;
  jobjectArray array = env->NewObjectArray(size, Class_String, empty);
  env->DeleteLocalRef(empty);
  return array;
}

// Sets one element to the text; a String that cannot be made ends the
// mapped body with its exception pending.
void setElement(JNIEnv* env, jobjectArray array, jsize index, const std::string& text) {
  jstring value = newJavaStringNative(env, text);
  if (value == nullptr) throw JavaPending{};
  env->SetObjectArrayElement(array, index, value);
  env->DeleteLocalRef(value);
  if (env->ExceptionCheck()) throw JavaPending{};
}

// The entries of the log catalog as the GUI lists them: "<file> ; ; <records>
// ; <transactions>)".
jobjectArray logFileLines(JNIEnv* env, const std::vector<SCatalogLog>& entries) {
  jobjectArray result = newEmptyStrings(env, static_cast<jsize>(entries.size()));
  if (result == nullptr) throw JavaPending{};
  std::vector<SQLU_LSN> transactions;
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].GetTransactionIDs(transactions);
    char line[96];
    std::snprintf(line, sizeof line, "%s ; ; %d ; %d)", logFileName(entries[i].GetLogFile()).c_str(),
                  static_cast<int>(entries[i].GetRecCount()), static_cast<int>(transactions.size()));
    setElement(env, result, static_cast<jsize>(i), line);
  }
  return result;
}

template <class Query>
jobjectArray logFilesBy(JNIEnv* env, jstring basePath, jstring database, jstring from, jstring to, Query&& query) {
  const std::optional<std::string> base = bytesOf(env, basePath);
  const std::optional<std::string> name = base ? bytesOf(env, database) : std::nullopt;
  const std::optional<std::string> begin = name ? bytesOf(env, from) : std::nullopt;
  const std::optional<std::string> end = begin ? bytesOf(env, to) : std::nullopt;
  if (!end) return nullptr;
  jobjectArray result = nullptr;
  runMapped(env, __FILE_NAME__, __LINE__, kInternalError, [&] {
    const long first = timeBound(*begin, TIME_BEGIN_UNIX_EPOCH);
    const long last = timeBound(*end, TIME_END_UNIX_EPOCH);
    std::unique_ptr<MetaInformer> catalog = openLogCatalog(*base, *name, 0);
    std::vector<SCatalogLog> entries;
    query(*catalog, first, last, entries);
    result = logFileLines(env, entries);
  });
  return result;
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_dulvaren_db2_PmApi_callImport(JNIEnv* env, jclass, jshort callerAction, jstring table,
                                                              jstring dataFile, jstring msgFile, jobject lobPaths,
                                                              jboolean replace, jboolean modifiers,
                                                              jboolean identityIgnore, jboolean generatedIgnore) {
  QEV_NATIVE_GUARD(env, [&]() {
    DB2CLIConnection* connection = getCurrentCLIConnection(env);
    if (connection == nullptr) return;
    UtilityArgs args;
    const bool words = isTrue(modifiers);
    std::optional<std::string> file, messages;
    if (args.Make(env, replace != 0 ? "REPLACE INTO " : "INSERT INTO ", table, lobPaths,
                  {{words && isTrue(identityIgnore), " identityignore"},
                   {words && isTrue(generatedIgnore), " generatedignore"}}) &&
        (file = bytesOf(env, dataFile)) && (messages = bytesOf(env, msgFile))) {
      struct sqlca ca {};
      char fileType[] = "IXF";
      sqluimpr_api(file->data(), args.lobPaths.get(), &args.columns, args.action.get(), fileType, args.modifier.get(),
                   messages->data(), callerAction, nullptr, nullptr, nullptr, nullptr, &ca);
      throwIfAny(env, checkError(env, &ca));
    }
    detachConnectionQuietly(connection);
  });
}

JNIEXPORT void JNICALL Java_com_dulvaren_db2_PmApi_callLoad(JNIEnv* env, jclass, jshort callerAction, jstring table,
                                                            jobject dataFiles, jstring localMsgFile,
                                                            jstring remoteMsgFile, jobject lobPaths,
                                                            jboolean modifiers, jboolean identityOverride,
                                                            jint /*saveCount*/, jbyte copyMediaType,
                                                            jint copySessions, jobject copyTargets,
                                                            jobject /*workDirectories*/, jboolean generatedOverride) {
  QEV_NATIVE_GUARD(env, [&]() {
    DB2CLIConnection* connection = getCurrentCLIConnection(env);
    if (connection == nullptr) return;
    MediaList files(nullptr, &freeMediaList), copy(nullptr, &freeMediaList);
    UtilityArgs args;
    const bool words = isTrue(modifiers);
    std::optional<std::string> localMessages, remoteMessages;
    const jint fileCount = listSize(env, dataFiles);
    bool ready = fileCount >= 0;
    if (ready) {
      files.reset(makeMediaList(env, SQLU_SERVER_LOCATION, fileCount, dataFiles));
      ready = files != nullptr;
    }
    if (ready && copySessions != 0) {
      copy.reset(makeMediaList(env, static_cast<char>(copyMediaType), copySessions, copyTargets));
      ready = copy != nullptr;
    }
    ready = ready &&
            args.Make(env, "REPLACE INTO ", table, lobPaths,
                      {{words && isTrue(identityOverride), " identityoverride"},
                       {words && isTrue(generatedOverride), " generatedoverride"}}) &&
            (localMessages = bytesOf(env, localMsgFile)) && (remoteMessages = bytesOf(env, remoteMsgFile));
    if (ready) {
      struct sqlca ca {};
      char fileType[] = "IXF";
      sqluload_api(files.get(), args.lobPaths.get(), &args.columns, args.action.get(), fileType, args.modifier.get(),
                   localMessages->data(), remoteMessages->data(), callerAction, nullptr, nullptr, nullptr, copy.get(),
                   nullptr, nullptr, &ca);
      throwIfAny(env, checkError(env, &ca));
    }
    detachConnectionQuietly(connection);
  });
}

JNIEXPORT void JNICALL Java_com_dulvaren_db2_PmApi_extractTableData(JNIEnv* env, jclass, jstring sourceTime,
                                                                    jstring exportFormat, jstring translationMap,
                                                                    jstring outputDir, jstring targetDatabase,
                                                                    jint targetNode) {
  QEV_NATIVE_GUARD(env, [&]() {
    DB2CLIConnection* connection = getCurrentCLIConnection(env);
    if (connection == nullptr) return;
    runMapped(env, __FILE_NAME__, __LINE__, kInternalError, [&] {
      DB2ObjTranslator translator;
      translator.SetConnection(connection);
      applyTexts(env, translator,
                 {{sourceTime, &setSourceTime},
                  {exportFormat, &setExportFormat},
                  {translationMap, &setTranslationMap},
                  {outputDir, &setOutputDirectory},
                  {targetDatabase, &setTargetDatabase}});
      translator.SetTargetNodeNumber(static_cast<int>(targetNode));
      translator.PreConfigure();
      translator.Extract(true);
    });
    detachConnectionQuietly(connection);
  });
}

JNIEXPORT void JNICALL Java_com_dulvaren_db2_PmApi_restoreTablespaceData(JNIEnv* env, jclass, jstring sourceTime,
                                                                         jstring translationMap,
                                                                         jstring targetDatabase, jint targetNode) {
  QEV_NATIVE_GUARD(env, [&]() {
    DB2CLIConnection* connection = getCurrentCLIConnection(env);
    if (connection == nullptr) return;
    // The recovery reads the source image over its own connect and disconnect
    // of the connection; the GUI's connection is handed back as it came.
    const bool connected = connection->IsConnected();
    runMapped(env, __FILE_NAME__, __LINE__, kInternalError, [&] {
      DB2ObjTranslator translator;
      translator.SetConnection(connection);
      applyTexts(env, translator,
                 {{sourceTime, &setSourceTime}, {translationMap, &setTranslationMap}, {targetDatabase, &setTargetDatabase}});
      translator.SetTargetNodeNumber(static_cast<int>(targetNode));
      translator.PreConfigure();
      // A restore that did not succeed recovered nothing: that is a failure
      // the GUI must see, not a quiet return.
      if (!translator.Recover()) throw Exception("QEV0274E", translator.GetRestoreRC());
    });
    if (connected && !connection->IsConnected()) {
      // The recovery's own error, when there is one, stays the one reported.
      try {
        connection->Connect();
      } catch (Exception& e) {
        if (!env->ExceptionCheck()) throwEngineException(env, e);
      } catch (...) {
        if (!env->ExceptionCheck()) throwNew(env, Class_Exception, kInternalError);
      }
    }
    detachConnectionQuietly(connection);
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_dulvaren_db2_PmApi_getLogCatalogInfo(JNIEnv* env, jclass, jstring basePath,
                                                                             jstring database, jint node) {
  return QEV_NATIVE_GUARD(env, [&]() -> jobjectArray {
    const std::optional<std::string> base = bytesOf(env, basePath);
    const std::optional<std::string> name = base ? bytesOf(env, database) : std::nullopt;
    if (!name) return nullptr;
    const std::optional<short> partition = catalogPartition(env, node);
    if (!partition) return nullptr;
    jobjectArray result = newEmptyStrings(env, 3);
    if (result == nullptr) return nullptr;
    runMapped(env, __FILE_NAME__, __LINE__, kInternalError, [&] {
      long lastUpdate = 0;
      bool lite = false;
      unsigned long firstLog = kActiveLog, lastLog = kActiveLog;
      MetaInformer::GetMetaData(*base, *name, *partition, lastUpdate, lite, firstLog, lastLog);
      setElement(env, result, 0, logFileName(static_cast<uint32_t>(firstLog)));
      setElement(env, result, 1, logFileName(static_cast<uint32_t>(lastLog)));
      if (lastUpdate != 0) setElement(env, result, 2, tstamp2str(lastUpdate, 1));
    });
    return result;
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_dulvaren_db2_PmApi_getLogFilesByTablespace(JNIEnv* env, jclass,
                                                                                   jstring basePath, jstring database,
                                                                                   jint tablespaceId, jstring from,
                                                                                   jstring to) {
  return QEV_NATIVE_GUARD(env, [&]() -> jobjectArray {
    return logFilesBy(env, basePath, database, from, to,
                      [&](MetaInformer& catalog, long first, long last, std::vector<SCatalogLog>& out) {
                        catalog.GetLogFilesByTablespace(static_cast<int>(tablespaceId), first, last, out);
                      });
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_dulvaren_db2_PmApi_getLogFilesByTable(JNIEnv* env, jclass, jstring basePath,
                                                                              jstring database, jint tablespaceId,
                                                                              jint tableId, jstring from,
                                                                              jstring to) {
  return QEV_NATIVE_GUARD(env, [&]() -> jobjectArray {
    return logFilesBy(env, basePath, database, from, to,
                      [&](MetaInformer& catalog, long first, long last, std::vector<SCatalogLog>& out) {
                        catalog.GetLogFilesByTable(static_cast<int>(tablespaceId), static_cast<int>(tableId), first,
                                                   last, out);
                      });
  });
}

JNIEXPORT jstring JNICALL Java_com_dulvaren_db2_PmApi_getURIDTimestamp(JNIEnv* env, jclass, jstring basePath,
                                                                       jstring database, jstring urid, jint node) {
  return QEV_NATIVE_GUARD(env, [&]() -> jstring {
    const std::optional<std::string> base = bytesOf(env, basePath);
    const std::optional<std::string> name = base ? bytesOf(env, database) : std::nullopt;
    const std::optional<std::string> id = name ? bytesOf(env, urid) : std::nullopt;
    if (!id) return nullptr;
    const std::optional<short> partition = catalogPartition(env, node);
    if (!partition) return nullptr;
    jstring result = nullptr;
    runMapped(env, __FILE_NAME__, __LINE__, kInternalError, [&] {
      std::unique_ptr<MetaInformer> catalog = openLogCatalog(*base, *name, *partition);
      const long time = catalog->GetTranTime(ToLSN(*id));
      // A transaction the catalog does not know has no time: null, not the
      // text of time 0.
      if (time == 0) return;
      result = newJavaStringNative(env, tstamp2str(time, 0));
      if (result == nullptr) throw JavaPending{};
    });
    if (env->ExceptionCheck()) {
      deleteLocal(env, result);
      return nullptr;
    }
    return result;
  });
}

}  // extern "C"

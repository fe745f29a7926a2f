#ifndef QEV_JNIBRIDGE_BACKUPLISTS_H
#define QEV_JNIBRIDGE_BACKUPLISTS_H

// Lists that the recovery natives (backup, restore, roll-forward) build
// from Java lists for DB2.
#include <jni.h>

#include <string>
#include <vector>

#include <sqlutil.h>

// DB2's table-space list of the Java List of names (each cut to 18 bytes);
// null for an empty List, and null with a Java exception pending when the
// list cannot be read. Free it with freeTablespaceList.
struct sqlu_tablespace_bkrst_list* makeTablespaceList(JNIEnv* env, jobject names);
void freeTablespaceList(struct sqlu_tablespace_bkrst_list* list);

// Appends the session file path of each location of a backup image: for
// disk media ('D', 'T') <location>/<database>.<0|3>.<instance>.NODEnnnn.
// CATNnnnn.<yyyymmddhhmmss>.<nnn>, for other media the location unchanged.
void makeBackupImagePaths(JNIEnv* env, jobject locations, std::vector<std::string>& paths,
                          const std::string& instance, const std::string& database, short node, short catalogNode,
                          unsigned char type, long timestamp, char mediaType);

// The bytes of a Java byte array pinned for a DB2 call (vendor options);
// released (copied back) by the destructor. A null array gives a null
// pointer and size 0.
class PinnedBytes {
 public:
  PinnedBytes(JNIEnv* env, jbyteArray array);
  ~PinnedBytes();
  PinnedBytes(const PinnedBytes&) = delete;
  PinnedBytes& operator=(const PinnedBytes&) = delete;
  void* data() const { return m_bytes; }
  sqluint32 size() const { return m_size; }

 private:
  JNIEnv* m_env;
  jbyteArray m_array;
  jbyte* m_bytes = nullptr;
  sqluint32 m_size = 0;
};

#endif

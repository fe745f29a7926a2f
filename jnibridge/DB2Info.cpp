// Natives of com.dulvaren.db2.DB2Info: setting the library up for the GUI
// and questions about the DB2 installation.
#include <string>

#include "JNIRuntime.h"
#include "foundation/QEVApplication.h"
#include "foundation/Revisor.h"

QEV_REVISION(DB2Info);

namespace {

// The application object init created; nothing else reads it.
QEVApplication* s_pApplication = nullptr;

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_dulvaren_db2_DB2Info_init(JNIEnv* env, jobject, jstring programPath) {
  std::string path;
  getJavaStringNative(env, programPath, path);
  if (env->ExceptionCheck()) return JNI_FALSE;
  bool ok = QEV_JNI_MAPPED(env, [&] {
    s_pApplication = QEVApplication::getInstance(path.c_str());
    s_pApplication->GetResourceBundle();
  });
  return ok ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_dulvaren_db2_DB2Info_adminMsgWrite(JNIEnv*, jobject) {}

}  // extern "C"

// Application contexts: one current context per thread, a context current
// on one thread at a time.
#include <atomic>
#include <mutex>
#include <set>

#include "Standin.h"
#include "sql.h"

namespace db2standin {
namespace {

// Keeps a registry of application contexts and moves them between threads for the sqle calls.
// Beginning a context enters its pointer in a set under one mutex, attaching and detaching change
// its held flag and owner together with a thread-local pointer, and ending it takes it out of the
// set and destroys it. Code that needs a context to work in calls ApiContext, which gives the
// thread's own or, unless the type is multi-manual, one shared by the process. A caller's pointer
// is looked up in the set before it is dereferenced.
std::mutex g_mutex;
std::set<Context*> g_live;
// Starts at 1, which leaves 0 free as ContextSerial's answer for a pointer that is not live.
std::uint64_t g_nextSerial = 1;
std::atomic<int> g_type{SQL_CTX_ORIGINAL};
thread_local Context* t_current = nullptr;

// Created on first use in ApiContext and not entered in g_live, so Lookup refuses it: it cannot be
// attached, detached or ended.
Context* g_processContext = nullptr;

// The context behind a caller's pointer, or a -1441 failure. Must be called
// with g_mutex held.
Context* Lookup(const void* ctx) {
  auto* candidate = static_cast<Context*>(const_cast<void*>(ctx));
  if (!candidate || g_live.count(candidate) == 0) Fail(SQLE_RC_CTX_INVALID_PARM, "     ");
  return candidate;
}

}  // namespace

Context* ThreadContext() { return t_current; }

Context* ApiContext() {
  if (t_current) return t_current;
  if (g_type.load() == SQL_CTX_MULTI_MANUAL) Fail(SQLE_RC_CTX_NO_CONTEXT, "     ");
  // Two threads may get here at the same time on first use; the lock makes them share one context.
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_processContext) g_processContext = new Context;
  return g_processContext;
}

// Address and serial must both match. A new context may be allocated at the address of an ended
// one, and then only the serial tells a remembered pointer from the new context.
bool IsLiveContext(const void* ctx, std::uint64_t serial) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto* candidate = static_cast<Context*>(const_cast<void*>(ctx));
  return candidate && g_live.count(candidate) && candidate->serial == serial;
}

std::uint64_t ContextSerial(const void* ctx) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto* candidate = static_cast<Context*>(const_cast<void*>(ctx));
  return candidate && g_live.count(candidate) ? candidate->serial : 0;
}

}  // namespace db2standin

using namespace db2standin;

extern "C" {

// Reports through the return code alone, as there is no sqlca. An unknown option leaves the
// current type unchanged.
SQL_API_RC SQL_API_FN sqleSetTypeCtx(sqlint32 lOptions) {
  if (lOptions != SQL_CTX_ORIGINAL && lOptions != SQL_CTX_MULTI_MANUAL) {
    return SQLE_RC_CTX_INVALID_PARM;
  }
  g_type.store(lOptions);
  return 0;
}

SQL_API_RC SQL_API_FN sqleBeginCtx(void** ppCtx, sqlint32 lOptions, void* reserved,
                                   struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqlebctx", [&] {
    if (reserved) Fail(SQLE_RC_CTX_INVALID_PARM, "     ");
    // A context that is only created is not attached to the thread, so without ppCtx the caller
    // would have no way to reach it. With SQL_CTX_BEGIN_ALL a null ppCtx is accepted, since
    // t_current leads to it.
    if (lOptions == SQL_CTX_CREATE_ONLY && !ppCtx) Fail(SQLE_RC_CTX_INVALID_PARM, "     ");
    if (lOptions != SQL_CTX_CREATE_ONLY && lOptions != SQL_CTX_BEGIN_ALL) {
      Fail(SQLE_RC_CTX_INVALID_PARM, "     ");
    }
    // Beginning and attaching fails when the thread has a context already.
    if (lOptions == SQL_CTX_BEGIN_ALL && t_current) Fail(SQLE_RC_CTX_ALREADY_ATTACHED, "     ");
    auto context = std::make_unique<Context>();
    std::lock_guard<std::mutex> lock(g_mutex);
    context->serial = g_nextSerial++;
    if (lOptions == SQL_CTX_BEGIN_ALL) {
      context->held = true;
      context->owner = std::this_thread::get_id();
      t_current = context.get();
    }
    g_live.insert(context.get());
    if (ppCtx) *ppCtx = context.get();
    // From here on the pointer in g_live stands for the ownership, until sqleEndCtx takes it back
    // into a unique_ptr.
    context.release();
  });
}

SQL_API_RC SQL_API_FN sqleEndCtx(void** ppCtx, sqlint32 lOptions, void* reserved,
                                 struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqleectx", [&] {
    if (reserved || !ppCtx) Fail(SQLE_RC_CTX_INVALID_PARM, "     ");
    if (lOptions != SQL_CTX_END_ALL && lOptions != SQL_CTX_FREE_ONLY) {
      Fail(SQLE_RC_CTX_INVALID_PARM, "     ");
    }
    // Declared outside the locked block, so the context is destroyed after g_mutex is released.
    // The mutex is not recursive, and a destructor running under it could not call back into these
    // functions.
    std::unique_ptr<Context> doomed;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      Context* context = Lookup(*ppCtx);
      if (context->held) {
        bool mine = context->owner == std::this_thread::get_id();
        // A context in use on another thread, or (free only) on this one,
        // cannot be ended.
        if (!mine || lOptions == SQL_CTX_FREE_ONLY) Fail(SQLE_RC_CTX_INUSE, "     ");
        // Reached only by the owning thread with SQL_CTX_END_ALL, so the pointer cleared is the
        // one that refers to this context. A context that no thread holds skips this and is ended
        // under either option.
        t_current = nullptr;
      }
      g_live.erase(context);
      context->magic = 0;
      doomed.reset(context);
    }
    *ppCtx = nullptr;
  });
}

SQL_API_RC SQL_API_FN sqleAttachToCtx(void* pCtx, void* reserved, struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqleactx", [&] {
    if (reserved) Fail(SQLE_RC_CTX_INVALID_PARM, "     ");
    std::lock_guard<std::mutex> lock(g_mutex);
    Context* context = Lookup(pCtx);
    // Attaching the context the thread already has succeeds and changes nothing. This test must
    // stay ahead of the next one, which would refuse the call.
    if (t_current == context) return;
    if (t_current) Fail(SQLE_RC_CTX_ALREADY_ATTACHED, "     ");
    // One thread at a time: a context that another thread holds stays there.
    if (context->held) Fail(SQLE_RC_CTX_INUSE, "     ");
    context->held = true;
    context->owner = std::this_thread::get_id();
    t_current = context;
  });
}

SQL_API_RC SQL_API_FN sqleDetachFromCtx(void* pCtx, void* reserved, struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqledctx", [&] {
    if (reserved) Fail(SQLE_RC_CTX_INVALID_PARM, "     ");
    std::lock_guard<std::mutex> lock(g_mutex);
    Context* context = Lookup(pCtx);
    // Compares with this thread's pointer, so a context held by another thread or by none is
    // refused and keeps its state.
    if (t_current != context) Fail(SQLE_RC_CTX_NOTINUSE, "     ");
    context->held = false;
    context->owner = std::thread::id();
    t_current = nullptr;
  });
}

SQL_API_RC SQL_API_FN sqleGetCurrentCtx(void** ppCtx, void* reserved, struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqlegctx", [&] {
    if (reserved || !ppCtx) Fail(SQLE_RC_CTX_INVALID_PARM, "     ");
    *ppCtx = t_current;
    // The caller's pointer has been set to null by now, so it gets a defined value along with the
    // failure. The shared process context is not reported here.
    if (!t_current) Fail(SQLE_RC_CTX_NOTINUSE, "     ");
  });
}

}  // extern "C"

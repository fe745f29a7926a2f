package com.dulvaren.db2;

import java.util.List;

/** The minilogs of the current connection's database. */
public class MiniLogSet {
    static {
        System.loadLibrary("jnicore");
        if (!init()) throw new UnsatisfiedLinkError("MiniLogSet.init failed");
    }

    public static native void loadCatalog(String nodegroup, String tablespace, int tid, String owner, String table,
                                          int fid, int from, int to, List<MiniLog> out) throws Exception;
    public static native int getOperationCount(String nodegroup, String tablespace, int tid, String owner,
                                               String table, int fid, int from, int to) throws Exception;
    public static native void generateSQL(String nodegroup, String tablespace, String owner, String table, int begin,
                                          int end, String sqlFile, boolean undo, int commitScope) throws Exception;
    static native boolean init();
}

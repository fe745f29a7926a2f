package com.dulvaren.db2;

/** Runs the engine's log analysis on the thread's current connection. */
public class LogAnalyzer {
    static {
        System.loadLibrary("jnicore");
    }

    public static native void callLogAnalysis(String action, int beginTime, int endTime, String authIds,
                                              String nodegroup, String tablespace, String owner, String tableList,
                                              String urid, boolean sysIgnore, boolean amnesic, boolean detail,
                                              String columnName, String columnValue, boolean undo, boolean redo,
                                              boolean csv, int commitScope, String sqlFile, String userLogPath,
                                              String backupPaths, boolean summaryFirst, int tid, int fid,
                                              boolean neverAccessBackups, boolean neverAccessPageFiles,
                                              String lfids, String lsnSet, boolean ddl) throws Exception;

    public static native void cancel();
}

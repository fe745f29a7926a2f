package com.dulvaren.db2;

/** Library set-up and questions about the DB2 installation. */
public class DB2Info {
    static {
        System.loadLibrary("jnicore");
    }

    public static native boolean init(String programPath) throws Exception;
    public static native void adminMsgWrite();
    public static String getDB2SystemName() throws Exception { return n_getDB2SystemName(); }
    static native String n_getDB2SystemName() throws Exception;
    public static native boolean[] isTableInBackupImages(String[] backupTimes, int TID, int FID) throws Exception;
    public static native boolean deactivateDatabase(String database, String user, String password) throws Exception;
}

package com.dulvaren.db2;

import java.util.List;

/** A DB2 BACKUP of the connected database. */
public class Backup {
    static {
        System.loadLibrary("jnicore");
    }

    public static native void callBackup(int numBuffers, int bufferSize, int parallelism, boolean online,
                                         int backupType, List<String> tablespaces, byte mediaType, int sessions,
                                         List<String> targets, byte[] vendorOptions, int callerAction)
        throws Exception;
}

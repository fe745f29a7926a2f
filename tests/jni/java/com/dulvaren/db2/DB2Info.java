package com.dulvaren.db2;

/** Library set-up and questions about the DB2 installation. */
public class DB2Info {
    static {
        System.loadLibrary("jnicore");
    }

    public static native boolean init(String programPath) throws Exception;
    public static native void adminMsgWrite();
}

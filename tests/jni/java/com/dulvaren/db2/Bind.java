package com.dulvaren.db2;

/** Binds a bind file to the connected database. */
public class Bind {
    static {
        System.loadLibrary("jnicore");
    }

    public static native void callBind(String isolation, String blocking, String insert, String funcpath,
                                       int queryopt, int unused, String explain, String explsnap, String sqlwarn,
                                       String degree, String validate, String dynamicrules, String sqlerror,
                                       String datetime, String bindFile, String owner, String qualifier,
                                       String msgFile, String collection) throws Exception;
}

package com.dulvaren.db2;

import java.util.ArrayList;
import java.util.List;

/** A DB2 RESTORE; its parameters are the fields the native reads. */
public class Restorer {
    static {
        System.loadLibrary("jnicore");
        if (!init()) throw new UnsatisfiedLinkError("Restorer.init failed");
    }

    public String node;
    public String database;
    public String targetDatabase;
    public String user;
    public String password;
    public int bufferSize;
    public boolean rollforwardMode;
    public boolean datalinkMode;
    public int type;
    public boolean online;
    public String applicationId;
    public String strBackupTimestamp;
    public String targetPath;
    public int numBuffers;
    public String reportFile;
    public List<String> tablespaces = new ArrayList<>();
    public byte mediaType;
    public int mediaSessions;
    public List<String> mediaSources;
    public byte[] vendorOptions;
    public int parallelism;

    public native void callRestore(int callerAction) throws Exception;
    public native void setTablespaceContainers(int tablespaceId, int setContainerOptions,
                                               List<TablespaceContainer> containers) throws Exception;
    static native boolean init();
}

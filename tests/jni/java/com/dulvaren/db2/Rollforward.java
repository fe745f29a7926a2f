package com.dulvaren.db2;

import java.util.ArrayList;
import java.util.List;

/** A DB2 ROLLFORWARD; its parameters are the fields the native reads. */
public class Rollforward {
    static {
        System.loadLibrary("jnicore");
        if (!init()) throw new UnsatisfiedLinkError("Rollforward.init failed");
    }

    public boolean online;
    public String applicationId;
    public List<String> tablespaces = new ArrayList<>();
    public String stopTimestampUTC;
    public String overflowLogpath;
    public int node = -1;
    public boolean allNodes;
    public String droppedTableId;
    public String exportDirectory;

    public native List<RollforwardNodeState> callRollforward(int action) throws Exception;
    static native boolean init();
}

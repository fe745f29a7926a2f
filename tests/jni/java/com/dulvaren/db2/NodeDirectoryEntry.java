package com.dulvaren.db2;

import java.util.List;

/** One entry of the DB2 node directory; the natives set its fields. */
public class NodeDirectoryEntry {
    static {
        System.loadLibrary("jnicore");
        if (!init()) throw new UnsatisfiedLinkError("NodeDirectoryEntry.init failed");
    }

    public String name = "";
    public String comment = "(none)";
    public char protocol;
    public String host = "";
    public String service = "";
    public String instance = "";

    public NodeDirectoryEntry() {}

    public static native void loadNodes(List<NodeDirectoryEntry> out) throws Exception;
    static native boolean init();
}

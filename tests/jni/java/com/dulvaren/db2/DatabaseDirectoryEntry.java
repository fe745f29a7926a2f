package com.dulvaren.db2;

import java.util.List;

/** One entry of a DB2 database directory; the natives set its fields. */
public class DatabaseDirectoryEntry {
    static {
        System.loadLibrary("jnicore");
        if (!init()) throw new UnsatisfiedLinkError("DatabaseDirectoryEntry.init failed");
    }

    public String name = "";
    public String alias = "";
    public String drive = "";
    public String directory = "";
    public String comment = "(none)";
    public char type;
    public String node = "";
    public String release = "";
    public short catalogNodeNumber;
    public short nodeNumber;

    public DatabaseDirectoryEntry() {}

    /** Adds the entries of the system directory (path empty or null) or of a local one. */
    public static native void loadDatabases(String path, List<DatabaseDirectoryEntry> out) throws Exception;
    static native boolean init();
}

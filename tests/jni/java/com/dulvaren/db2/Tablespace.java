package com.dulvaren.db2;

import java.util.List;

/** One table space of the connected database. */
public class Tablespace {
    static {
        System.loadLibrary("jnicore");
        if (!init()) throw new UnsatisfiedLinkError("Tablespace.init failed");
    }

    public final String name;
    public final int id, flags, state, totalPages, useablePages, pageSize, extentSize, prefetchSize;
    public final String minimumRecoveryTime;

    public Tablespace(String name, int id, int flags, int state, int totalPages, int useablePages, int pageSize,
                      int extentSize, int prefetchSize, String minimumRecoveryTime) {
        this.name = name;
        this.id = id;
        this.flags = flags;
        this.state = state;
        this.totalPages = totalPages;
        this.useablePages = useablePages;
        this.pageSize = pageSize;
        this.extentSize = extentSize;
        this.prefetchSize = prefetchSize;
        this.minimumRecoveryTime = minimumRecoveryTime;
    }

    public static native Tablespace queryTablespace(int tablespaceId) throws Exception;
    public static native List<Tablespace> queryTablespaces(int options) throws Exception;
    public native void getContainers(int tablespaceId, List<TablespaceContainer> out) throws Exception;
    static native boolean init();
}

package com.dulvaren.db2;

import java.util.List;

/** The media header of one backup image. */
public class BackupMediaHeader {
    static {
        System.loadLibrary("jnicore");
        if (!init()) throw new UnsatisfiedLinkError("BackupMediaHeader.init failed");
    }

    public final String instance, database, timestamp, codepage, locale, logPath;
    public final long platform, bufferSize, size, databaseSeed, logId;
    public final short node, catalogNode;
    public final int sessions, releaseId, statusFlags;
    public final byte mode, granularity, type, authentication;
    public final boolean catalogIncluded, compressed;

    public BackupMediaHeader(String instance, String database, long platform, short node, short catalogNode,
                             String timestamp, int sessions, byte mode, byte granularity, byte type, long bufferSize,
                             long size, int releaseId, long databaseSeed, byte authentication, String codepage,
                             String locale, int statusFlags, boolean catalogIncluded, boolean compressed,
                             String logPath, long logId) {
        this.instance = instance;
        this.database = database;
        this.platform = platform;
        this.node = node;
        this.catalogNode = catalogNode;
        this.timestamp = timestamp;
        this.sessions = sessions;
        this.mode = mode;
        this.granularity = granularity;
        this.type = type;
        this.bufferSize = bufferSize;
        this.size = size;
        this.releaseId = releaseId;
        this.databaseSeed = databaseSeed;
        this.authentication = authentication;
        this.codepage = codepage;
        this.locale = locale;
        this.statusFlags = statusFlags;
        this.catalogIncluded = catalogIncluded;
        this.compressed = compressed;
        this.logPath = logPath;
        this.logId = logId;
    }

    public static native BackupMediaHeader read(String instance, String database, short node, short catalogNode,
                                                byte type, int timestamp, byte mediaType, List<String> locations)
        throws Exception;
    static native boolean init();
}

package com.dulvaren.db2;

import java.util.List;

/**
 * Recovery operations: DB2 IMPORT and LOAD of an IXF file into a table of the
 * thread's current connection, table extraction from a backup image and
 * translated recovery into a target database, and queries of the log catalog
 * that the catalog history keeps under the system-storage path.
 */
public class PmApi {
    static {
        System.loadLibrary("jnicore");
    }

    public static native void callImport(short callerAction, String table, String dataFile, String msgFile,
                                         List<String> lobPaths, boolean replace, boolean modifiers,
                                         boolean identityIgnore, boolean generatedIgnore) throws Exception;

    /** saveCount and workDirectories are accepted for the GUI's dialog; the load uses neither. */
    public static native void callLoad(short callerAction, String table, List<String> dataFiles, String localMsgFile,
                                       String remoteMsgFile, List<String> lobPaths, boolean modifiers,
                                       boolean identityOverride, int saveCount, byte copyMediaType, int copySessions,
                                       List<String> copyTargets, List<String> workDirectories,
                                       boolean generatedOverride) throws Exception;

    public static native void extractTableData(String sourceTime, String exportFormat, String translationMap,
                                               String outputDir, String targetDatabase, int targetNode)
        throws Exception;

    public static native void restoreTablespaceData(String sourceTime, String translationMap, String targetDatabase,
                                                    int targetNode) throws Exception;

    /** The first and last catalogued log files and the time of the last update (14 digits, or empty). */
    public static native String[] getLogCatalogInfo(String basePath, String database, int node) throws Exception;

    public static native String[] getLogFilesByTablespace(String basePath, String database, int tablespaceId,
                                                          String from, String to) throws Exception;

    public static native String[] getLogFilesByTable(String basePath, String database, int tablespaceId,
                                                     int tableId, String from, String to) throws Exception;

    /** The end time of a catalogued transaction, or null when the catalog does not know it. */
    public static native String getURIDTimestamp(String basePath, String database, String urid, int node)
        throws Exception;
}

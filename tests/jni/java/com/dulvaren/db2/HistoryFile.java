package com.dulvaren.db2;

import java.sql.SQLException;
import java.util.ArrayList;
import java.util.List;

/** The recovery history of the connected database, read through the natives' callbacks. */
public class HistoryFile {
    static {
        System.loadLibrary("jnicore");
        if (!init()) throw new UnsatisfiedLinkError("HistoryFile.init failed");
    }

    /** One entry as processEntry receives it. */
    public static class Entry {
        public String alias, objectPart, endTime, firstLog, lastLog, id, tableQualifier, tableName, location,
            comment, lastLsn;
        public SQLException event;
        public List<String> tablespaces;
        public char operation, object, opType, status, deviceType;
    }

    /** One backup image with the locations of its sessions. */
    public static class BackupImage {
        public String instance, alias, objectPart, endTime, firstLog, lastLog, comment;
        public short catalogPartition, currentPartition;
        public List<String> locations = new ArrayList<>();
        public List<String> tablespaces;
        public char object, status, deviceType, opType;
    }

    public static native void loadEntries(short callerAction, byte operation, String timestamp, String objectName,
                                          List<Object> out) throws Exception;
    static native boolean init();

    static void processEntry(List<Object> out, String alias, String objectPart, String endTime, String firstLog,
                             String lastLog, String id, String tableQualifier, String tableName, String location,
                             String comment, String lastLsn, SQLException event, List<String> tablespaces,
                             byte operation, byte object, byte opType, byte status, byte deviceType) {
        Entry e = new Entry();
        e.alias = alias;
        e.objectPart = objectPart;
        e.endTime = endTime;
        e.firstLog = firstLog;
        e.lastLog = lastLog;
        e.id = id;
        e.tableQualifier = tableQualifier;
        e.tableName = tableName;
        e.location = location;
        e.comment = comment;
        e.lastLsn = lastLsn;
        e.event = event;
        e.tablespaces = tablespaces;
        e.operation = (char) operation;
        e.object = (char) object;
        e.opType = (char) opType;
        e.status = (char) status;
        e.deviceType = (char) deviceType;
        out.add(e);
    }

    static void addBackupImage(List<Object> out, String instance, String alias, short catalogPartition,
                               short currentPartition, String objectPart, String endTime, String firstLog,
                               String lastLog, String location, List<String> tablespaces, byte object, byte status,
                               byte deviceType, byte opType, String comment) {
        BackupImage b = new BackupImage();
        b.instance = instance;
        b.alias = alias;
        b.catalogPartition = catalogPartition;
        b.currentPartition = currentPartition;
        b.objectPart = objectPart;
        b.endTime = endTime;
        b.firstLog = firstLog;
        b.lastLog = lastLog;
        b.locations.add(location);
        b.tablespaces = tablespaces;
        b.object = (char) object;
        b.status = (char) status;
        b.deviceType = (char) deviceType;
        b.opType = (char) opType;
        b.comment = comment;
        out.add(b);
    }

    /** A further session of the image last added with the same start time. */
    static void addBackupLocation(List<Object> out, String objectPart, String location) {
        for (int i = out.size() - 1; i >= 0; --i) {
            if (out.get(i) instanceof BackupImage) {
                BackupImage b = (BackupImage) out.get(i);
                if (b.objectPart.regionMatches(0, objectPart, 0, 14)) {
                    b.locations.add(location);
                    return;
                }
            }
        }
    }
}

package com.dulvaren.db2;

/** One container of a table space. */
public class TablespaceContainer {
    public final short partition;
    public final int id;
    public final Tablespace tablespace;
    public final String name;
    public final boolean underDatabaseDirectory;
    public final int type, totalPages, useablePages;
    public final boolean accessible;

    public TablespaceContainer(short partition, int id, Tablespace tablespace, String name,
                               boolean underDatabaseDirectory, int type, int totalPages, int useablePages,
                               boolean accessible) {
        this.partition = partition;
        this.id = id;
        this.tablespace = tablespace;
        this.name = name;
        this.underDatabaseDirectory = underDatabaseDirectory;
        this.type = type;
        this.totalPages = totalPages;
        this.useablePages = useablePages;
        this.accessible = accessible;
    }

    /** A container to give a redirected restore. */
    public TablespaceContainer(String name, int type, int totalPages) {
        this((short) 0, 0, null, name, false, type, totalPages, totalPages, true);
    }

    /** How often getTotalPages was asked (a path container is never asked). */
    public int totalPagesAsked;

    public String getName() { return name; }
    public boolean isUnderDbDir() { return underDatabaseDirectory; }
    public int getType() { return type; }
    public int getTotalPages() {
        ++totalPagesAsked;
        return totalPages;
    }
}

package com.dulvaren.db2;

/** One entry of the minilog catalog. Times are seconds since 1970. */
public class MiniLog {
    public final String database, nodegroup, tablespace, owner, table, firstURID, lastURID;
    public final int tid, fid, firstTransactionTime, lastTransactionTime, beginOfCoverage, endOfCoverage;
    public final int transactions, inserts, updates, deletes;

    public MiniLog(String database, String nodegroup, String tablespace, String owner, String table, int tid, int fid,
                   String firstURID, int firstTransactionTime, String lastURID, int lastTransactionTime,
                   int beginOfCoverage, int endOfCoverage, int transactions, int inserts, int updates, int deletes) {
        this.database = database;
        this.nodegroup = nodegroup;
        this.tablespace = tablespace;
        this.owner = owner;
        this.table = table;
        this.tid = tid;
        this.fid = fid;
        this.firstURID = firstURID;
        this.firstTransactionTime = firstTransactionTime;
        this.lastURID = lastURID;
        this.lastTransactionTime = lastTransactionTime;
        this.beginOfCoverage = beginOfCoverage;
        this.endOfCoverage = endOfCoverage;
        this.transactions = transactions;
        this.inserts = inserts;
        this.updates = updates;
        this.deletes = deletes;
    }
}

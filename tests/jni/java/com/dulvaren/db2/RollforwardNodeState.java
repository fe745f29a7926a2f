package com.dulvaren.db2;

/** The roll-forward state of one database partition. */
public class RollforwardNodeState {
    public final int node, state;
    public final String nextArchiveLog, firstDeletedLog, lastDeletedLog, lastCommitTime;

    public RollforwardNodeState(int node, int state, String nextArchiveLog, String firstDeletedLog,
                                String lastDeletedLog, String lastCommitTime) {
        this.node = node;
        this.state = state;
        this.nextArchiveLog = nextArchiveLog;
        this.firstDeletedLog = firstDeletedLog;
        this.lastDeletedLog = lastDeletedLog;
        this.lastCommitTime = lastCommitTime;
    }

    @Override
    public String toString() {
        return node + ":" + state + ":" + nextArchiveLog + ":" + firstDeletedLog + ":" + lastDeletedLog + ":"
            + lastCommitTime;
    }
}

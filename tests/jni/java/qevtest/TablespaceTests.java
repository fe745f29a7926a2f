package qevtest;

import com.dulvaren.db2.CLIConnection;
import com.dulvaren.db2.Tablespace;
import com.dulvaren.db2.TablespaceContainer;
import java.sql.SQLException;
import java.util.ArrayList;
import java.util.List;

/** Table-space and container queries of the connected database. */
public final class TablespaceTests {
    static {
        TestKit.initBridge();
    }

    private static String describe(Tablespace t) {
        return t.id + " " + t.name + " flags=" + t.flags + " page=" + t.pageSize + " extent=" + t.extentSize
            + " recovery=" + t.minimumRecoveryTime;
    }

    public static void testTablespacesAndContainersOfSample() throws Exception {
        String dir = System.getenv("HOME") + "/db2inst1/NODE0000/SQL00001/";
        CLIConnection c = new CLIConnection("SAMPLE", (short) 0, null, null);
        try {
            c.connect();
            c.setCurrent();
            List<Tablespace> all = Tablespace.queryTablespaces(0);
            Check.equal(0L, c.getCurrent(), "detached");
            List<String> got = new ArrayList<>();
            for (Tablespace t : all) got.add(describe(t));
            Check.equal(List.of("2 USERSPACE1 flags=1 page=4096 extent=2 recovery=null",
                                "3 DMSSPACE1 flags=2 page=4096 extent=2 recovery=null"),
                        got, "table spaces");
            c.setCurrent();
            Tablespace dms = Tablespace.queryTablespace(3);
            Check.equal(describe(all.get(1)), describe(dms), "one table space");
            c.setCurrent();
            List<TablespaceContainer> containers = new ArrayList<>();
            dms.getContainers(3, containers);
            List<String> names = new ArrayList<>();
            for (TablespaceContainer k : containers) {
                names.add(k.id + " " + k.name + " type=" + k.type + " under=" + k.underDatabaseDirectory + " ok="
                          + k.accessible + " partition=" + k.partition);
                Check.isTrue(k.tablespace == dms, "the receiver is the container's table space");
            }
            Check.equal(List.of("0 " + dir + "DMSSPACE1.C0 type=2 under=false ok=true partition=0",
                                "1 " + dir + "DMSSPACE1.C1 type=2 under=false ok=true partition=0",
                                "2 " + dir + "DMSSPACE1.C2 type=2 under=false ok=true partition=0"),
                        names, "containers");
            c.setCurrent();
            List<TablespaceContainer> none = new ArrayList<>();
            SQLException e = Check.raises(SQLException.class, () -> dms.getContainers(77, none), "no such table space");
            Check.equal(0, none.size(), "nothing added");
            c.setCurrent();
            Check.raises(SQLException.class, () -> Tablespace.queryTablespace(77), "queryTablespace of nothing");
            Check.equal(0L, c.getCurrent(), "detached after the error");
            Exception noConnection = Check.raisesExactly(Exception.class, () -> Tablespace.queryTablespaces(0),
                                                         "without a current connection");
            Check.isTrue(noConnection.getMessage().startsWith("QEV0158E "), noConnection.getMessage());
            Check.isTrue(e.getErrorCode() < 0, "error code");
        } finally {
            c.term();
        }
    }

    public static void testDatabaseWithoutTablespacesGivesNull() throws Exception {
        TestKit.createDatabase("EMPTYDB");
        CLIConnection c = new CLIConnection("EMPTYDB", (short) 0, null, null);
        try {
            c.connect();
            c.setCurrent();
            Check.equal(null, Tablespace.queryTablespaces(0), "a count of 0 gives null");
        } finally {
            c.term();
        }
    }
}

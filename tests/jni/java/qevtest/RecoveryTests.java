package qevtest;

import com.dulvaren.db2.Bind;
import com.dulvaren.db2.CLIConnection;
import com.dulvaren.db2.Restorer;
import com.dulvaren.db2.Rollforward;
import com.dulvaren.db2.RollforwardNodeState;
import com.dulvaren.db2.TablespaceContainer;
import java.sql.SQLException;
import java.sql.SQLWarning;
import java.util.ArrayList;
import java.util.List;

/** Restore (plain and redirected), roll-forward and bind, each through the journal. */
public final class RecoveryTests {
    static {
        TestKit.initBridge();
    }

    private static CLIConnection current;

    /** Runs body with the test connection made current first. */
    private static void onConnection(Check.Body body) throws Throwable {
        current.setCurrent();
        body.run();
        Check.equal(0L, current.getCurrent(), "the native detached the connection");
    }

    private static void open() throws Exception {
        current = new CLIConnection("SAMPLE", (short) 0, null, null);
        current.connect();
    }

    private static Restorer sampleRestore(String home) {
        Restorer r = new Restorer();
        r.node = "9";
        r.user = "mallory";
        r.password = "never-sent";
        r.database = "SAMPLE";
        r.targetDatabase = "";
        r.bufferSize = 1024;
        r.rollforwardMode = true;
        r.datalinkMode = false;
        r.type = 0;
        r.online = false;
        r.strBackupTimestamp = "20040301120000";
        r.targetPath = "/db/new";
        r.numBuffers = 2;
        r.reportFile = null;
        r.mediaType = (byte) 'L';
        r.mediaSessions = 0;
        r.mediaSources = List.of(home + "/backups", home + "/backups2");
        r.parallelism = 1;
        return r;
    }

    public static void testRestoreWithAndWithoutRedirectedContainers() throws Throwable {
        String home = System.getenv("HOME");
        String media = "media=L:2:" + home + "/backups;" + home + "/backups2";
        open();
        try {
            TestKit.clearJournal();
            Restorer plain = sampleRestore(home);
            onConnection(() -> plain.callRestore(0));
            Check.equal("*LOCAL.db2inst1.RESTORE", plain.applicationId, "application id");

            Restorer redirected = sampleRestore(home);
            redirected.targetDatabase = "NEWDB";
            redirected.rollforwardMode = false;
            redirected.datalinkMode = true;
            redirected.online = true;
            redirected.tablespaces = new ArrayList<>(List.of("DMSSPACE1"));
            redirected.vendorOptions = "k=v".getBytes();
            redirected.reportFile = "/tmp/report";
            onConnection(() -> redirected.callRestore(100));
            TablespaceContainer file = new TablespaceContainer("/new/c0", 2, 500);
            TablespaceContainer path = new TablespaceContainer("/new/dir", 0, 77);
            onConnection(() -> redirected.setTablespaceContainers(3, 1, List.of(file, path)));
            Check.equal(0, path.totalPagesAsked, "a path container is not asked for its pages");
            redirected.applicationId = "kept";
            onConnection(() -> redirected.callRestore(1));
            Check.equal("kept", redirected.applicationId, "no identifier: the field stays");

            Check.equal(List.of(
                "sqlurestore|SAMPLE|target=(null) buffer=1024 rollforward=0 datalink=1 type=0 mode=0 action=0"
                    + " timestamp=20040301120000 path=/db/new buffers=2 report= tablespaces=all " + media
                    + " user=(none) password=(none) vendor=0:(null) parallelism=1",
                "sqlurestore|SAMPLE|target=NEWDB buffer=1024 rollforward=1 datalink=0 type=0 mode=1 action=100"
                    + " timestamp=20040301120000 path=/db/new buffers=2 report=/tmp/report tablespaces=DMSSPACE1 "
                    + media + " user=(none) password=(none) vendor=3:k=v parallelism=1",
                "sqlbstsc||tid=3 options=1 containers=/new/c0:2:500:0:1:3;/new/dir:0:0:0:1:3",
                "sqlurestore|SAMPLE|target=NEWDB buffer=1024 rollforward=1 datalink=0 type=0 mode=1 action=1"
                    + " timestamp=20040301120000 path=/db/new buffers=2 report=/tmp/report tablespaces=DMSSPACE1 "
                    + media + " user=(none) password=(none) vendor=3:k=v parallelism=1"),
                List.of(TestKit.journal()), "journal");

            TestKit.clearJournal();
            Restorer r = new Restorer();
            IllegalArgumentException empty = Check.raises(IllegalArgumentException.class,
                () -> r.setTablespaceContainers(3, 1, List.of()), "empty list, no connection asked");
            Check.equal("empty tablespace container list", empty.getMessage(), "message");
            TablespaceContainer longName = new TablespaceContainer("/n/" + "x".repeat(260), 2, 10);
            Check.raises(IllegalArgumentException.class,
                () -> onConnection(() -> r.setTablespaceContainers(3, 1, List.of(file, longName))),
                "a name longer than DB2's field");
            current.detachFromContext();
            Check.equal(0, TestKit.journal().length, "refused containers reach no DB2 call");

            TestKit.arrange("sqlurestore", 0, -2539, 1);
            Restorer failing = sampleRestore(home);
            SQLException e = Check.raises(SQLException.class, () -> onConnection(() -> failing.callRestore(0)),
                                          "arranged restore error");
            Check.equal(-2539, e.getErrorCode(), "SQLCODE");
            current.detachFromContext();
            TestKit.arrange("sqlurestore", 0, 2540, 1);
            Restorer warned = sampleRestore(home);
            Check.raises(SQLWarning.class, () -> onConnection(() -> warned.callRestore(0)), "arranged warning");
            current.detachFromContext();
            Check.equal("*LOCAL.db2inst1.RESTORE", warned.applicationId, "identifier stored with a warning");
        } finally {
            current.term();
        }
    }

    public static void testRollforwardToEndAndToATime() throws Throwable {
        open();
        try {
            TestKit.clearJournal();
            Rollforward toEnd = new Rollforward();
            List<RollforwardNodeState> states = new ArrayList<>();
            onConnection(() -> states.addAll(toEnd.callRollforward(3)));
            Check.equal("[0:0:S0000005.LOG:null:S0000004.LOG:2004-03-02-12.00.00.000000]", states.toString(),
                        "catalog partition state");
            Check.equal("*LOCAL.db2inst1.RFWD", toEnd.applicationId, "application id");

            Rollforward toTime = new Rollforward();
            toTime.stopTimestampUTC = "2004-03-02-11.45.00.000000";
            toTime.node = 0;
            toTime.online = true;
            toTime.overflowLogpath = "/logs/overflow";
            toTime.tablespaces = new ArrayList<>(List.of("USERSPACE1", "DMSSPACE1"));
            toTime.droppedTableId = "0000000000000A0B00020004";
            toTime.exportDirectory = "/export";
            states.clear();
            onConnection(() -> states.addAll(toTime.callRollforward(4)));
            Check.equal("[0:1:S0000005.LOG:null:S0000004.LOG:2004-03-02-12.00.00.000000]", states.toString(),
                        "state of the listed partition");

            Rollforward all = new Rollforward();
            all.allNodes = true;
            all.node = 5;
            all.stopTimestampUTC = "";
            states.clear();
            onConnection(() -> states.addAll(all.callRollforward(1)));
            Check.equal(1, states.size(), "one state per partition of the instance");

            Check.equal(List.of(
                "sqluroll|SAMPLE|action=3 stop=9999-12-31-23.59.59.999999 user=(none) password=(none) overflow="
                    + " connect=0 tablespaces=all allnodes=3 nodes=[] nodeinfo=1 dropped= export= flags=0",
                "sqluroll|SAMPLE|action=4 stop=2004-03-02-11.45.00.000000 user=(none) password=(none)"
                    + " overflow=/logs/overflow connect=1 tablespaces=USERSPACE1,DMSSPACE1 allnodes=0 nodes=[0]"
                    + " nodeinfo=1 dropped=0000000000000A0B00020004 export=/export flags=0",
                "sqluroll|SAMPLE|action=1 stop= user=(none) password=(none) overflow= connect=0 tablespaces=all"
                    + " allnodes=1 nodes=[] nodeinfo=1 dropped= export= flags=0"),
                List.of(TestKit.journal()), "journal");

            TestKit.arrange("sqluroll", 3, -1265, 1);
            Rollforward failing = new Rollforward();
            failing.applicationId = "before";
            SQLException e = Check.raises(SQLException.class, () -> onConnection(() -> failing.callRollforward(3)),
                                          "arranged roll-forward error");
            current.detachFromContext();
            Check.equal(-1265, e.getErrorCode(), "SQLCODE");
            Check.equal("before", failing.applicationId, "identifier unchanged after an error");
        } finally {
            current.term();
        }
    }

    public static void testRollforwardIsIssuedFromTheCatalogPartition() throws Throwable {
        TestKit.setPartitions(new int[] {0, 1, 2});
        current = new CLIConnection("SAMPLE", (short) 1, null, null);
        try {
            TestKit.clearJournal();
            Rollforward all = new Rollforward();
            all.allNodes = true;
            List<RollforwardNodeState> states = new ArrayList<>();
            onConnection(() -> states.addAll(all.callRollforward(4)));
            Check.equal("[0:1:S0000005.LOG:null:S0000004.LOG:2004-03-02-12.00.00.000000, "
                            + "1:1:S0000006.LOG:null:S0000005.LOG:2004-03-02-12.00.00.000000, "
                            + "2:1:S0000007.LOG:null:S0000006.LOG:2004-03-02-12.00.00.000000]",
                        states.toString(), "one state per partition");
            Check.equal((short) 0, current.getCurrentPartitionNumber(), "switched to the catalog partition");
            String line = TestKit.journal()[0];
            Check.isTrue(line.contains(" allnodes=1 nodes=[] nodeinfo=3 "), line);
        } finally {
            current.term();
            TestKit.setPartitions(new int[] {0});
        }
    }

    private static String bindLine(String isolation, String blocking, String insert, String funcpath, int queryopt,
                                   String explain, String explsnap, String sqlwarn, String degree, String validate,
                                   String dynamicrules, String sqlerror, String datetime, String owner,
                                   String qualifier, String collection) throws Throwable {
        TestKit.clearJournal();
        onConnection(() -> Bind.callBind(isolation, blocking, insert, funcpath, queryopt, 0, explain, explsnap,
                                         sqlwarn, degree, validate, dynamicrules, sqlerror, datetime, "app.bnd",
                                         owner, qualifier, "bind.msg", collection));
        String[] journal = TestKit.journal();
        Check.equal(1, journal.length, "one bind");
        return journal[0].substring(journal[0].indexOf("options="));
    }

    /** The options a bind sends when only the given option is set. */
    private static String only(int slot, String value) throws Throwable {
        String[] s = new String[12];
        s[slot] = value;
        return bindLine(s[0], s[1], s[2], null, -1, s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], null, null, null);
    }

    public static void testBindWithEveryOptionType() throws Throwable {
        open();
        try {
            Check.equal("options=16[ISOLATION=0,BLOCKING=1,INSERT=1,QUERYOPT=5,EXPLAIN=1,EXPLSNAP=2,SQLWARN=0,"
                            + "DEGREE=4,VALIDATE=1,DYNAMICRULES=5,SQLERROR=2,DATETIME=51,OWNER='ALICE',"
                            + "QUALIFIER='APP',FUNCPATH='SYSIBM,APP',COLLECTION='']",
                        bindLine("RR", "BLOCK", "Y", "SYSIBM,APP", 4, "YES", "ALL", "N", "4", "R", "DEFINE", "C", "3",
                                 "ALICE", "APP", ""),
                        "every option");
            Check.equal("options=0[]", bindLine(null, "", null, null, -1, null, null, "", null, null, null, null, null,
                                                 null, null, null), "no option");
            String[][] table = {
                // slot (0 isolation, 1 blocking, 2 insert, 3 explain, 4 explsnap, 5 sqlwarn, 6 degree,
                // 7 validate, 8 dynamicrules, 9 sqlerror, 10 datetime), text, options sent
                {"0", "cs", "ISOLATION=1"}, {"0", "UR", "ISOLATION=2"}, {"0", "RS", "ISOLATION=3"},
                {"1", "NO", "BLOCKING=2"}, {"1", "UNAMBIG", "BLOCKING=0"}, {"1", "x", "BLOCKING=0"},
                {"2", "N", "INSERT=0"}, {"3", "NO", "EXPLAIN=0"}, {"4", "YES", "EXPLSNAP=1"},
                {"5", "Y", "SQLWARN=1"}, {"6", "ANY", "DEGREE=0"}, {"6", "abc", "DEGREE=0"},
                {"7", "B", "VALIDATE=0"}, {"8", "INVOKERUN", "DYNAMICRULES=2"}, {"8", "HOW", "DYNAMICRULES=4"},
                {"8", "E", "DYNAMICRULES=3"}, {"8", "RUN", "DYNAMICRULES=0"}, {"8", "BIND", "DYNAMICRULES=1"},
                {"9", "N", "SQLERROR=0"}, {"10", "9", "DATETIME=48"}, {"10", "5", "DATETIME=53"},
            };
            for (String[] k : table)
                Check.equal("options=1[" + k[2] + "]", only(Integer.parseInt(k[0]), k[1]), "option " + k[1]);
            int[][] queryopts = {{0, 0}, {4, 5}, {9, 9}, {8, 5}};
            for (int[] q : queryopts)
                Check.equal("options=1[QUERYOPT=" + q[1] + "]",
                            bindLine(null, null, null, null, q[0], null, null, null, null, null, null, null, null,
                                     null, null, null), "queryopt " + q[0]);
            TestKit.arrange("sqlabndx", 0, -4940, 1);
            SQLException e = Check.raises(SQLException.class,
                () -> only(0, "CS"), "arranged bind error");
            current.detachFromContext();
            Check.equal(-4940, e.getErrorCode(), "SQLCODE");
        } finally {
            current.term();
        }
    }
}

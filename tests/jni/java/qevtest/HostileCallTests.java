package qevtest;

import com.dulvaren.db2.Backup;
import com.dulvaren.db2.CLIConnection;
import com.dulvaren.db2.DB2Info;
import com.dulvaren.db2.JNIUIEvent;
import com.dulvaren.db2.JavaUIListener;
import com.dulvaren.db2.LogAnalyzer;
import com.dulvaren.db2.MiniLogSet;
import com.dulvaren.db2.PmApi;
import com.dulvaren.db2.Restorer;
import com.dulvaren.db2.Rollforward;
import com.dulvaren.db2.TablespaceContainer;
import com.dulvaren.db2.UIDirectorUtility;
import java.lang.reflect.Constructor;
import java.util.AbstractList;
import java.util.ArrayList;
import java.util.List;

/**
 * Natives called as a careless or hostile caller would: before the library
 * is set up, with a bad set-up path, with arguments that are null, out of
 * range or lie about their size, and with addresses the bridge never handed
 * out. Each test runs in a VM of its own (the first two must find the
 * library not set up); none may bring the VM down, and every failure must
 * reach Java as an exception.
 */
public final class HostileCallTests {
    private HostileCallTests() {}

    interface Call {
        void run() throws Exception;
    }

    /** A List whose size() is whatever it is told; it holds no element. */
    static final class LyingList<T> extends AbstractList<T> {
        private final int size;

        LyingList(int size) { this.size = size; }

        @Override
        public T get(int index) { throw new IndexOutOfBoundsException("no element " + index); }

        @Override
        public int size() { return size; }
    }

    private static void analyseWithoutArguments() throws Exception {
        LogAnalyzer.callLogAnalysis(null, 0, 0, null, null, null, null, null, null, false, false, false, null, null,
                                    false, false, false, 1, null, null, null, false, -1, -1, false, false, null, null,
                                    false);
    }

    /** Calls that need the library set up and a current connection, none of which is there. */
    private static final Object[][] UNPREPARED_CALLS = {
        {"callLogAnalysis", (Call) HostileCallTests::analyseWithoutArguments},
        {"loadCatalog", (Call) () -> MiniLogSet.loadCatalog(null, null, -1, null, null, -1, 0, 0, new ArrayList<>())},
        {"getOperationCount", (Call) () -> MiniLogSet.getOperationCount(null, null, -1, null, null, -1, 0, 0)},
        {"generateSQL", (Call) () -> MiniLogSet.generateSQL(null, null, null, null, 0, 0, null, false, 1)},
        {"isTableInBackupImages", (Call) () -> DB2Info.isTableInBackupImages(new String[0], 2, 4)},
        {"getLogFilesByTable", (Call) () -> PmApi.getLogFilesByTable("/nonexistent", "SAMPLE", 2, 4, "no time", "")},
    };

    private static void expectExceptions(String when) {
        for (Object[] k : UNPREPARED_CALLS) {
            Exception e = Check.raises(Exception.class, () -> ((Call) k[1]).run(), k[0] + " " + when);
            Check.isTrue(e.getMessage() != null && e.getMessage().startsWith("QEV"), k[0] + ": " + e.getMessage());
        }
    }

    public static void testEveryFailureBeforeAndAfterInitIsAJavaException() throws Exception {
        expectExceptions("before init");
        Check.isTrue(DB2Info.init(TestKit.installDir()), "init after the failed calls");
        expectExceptions("after init");
    }

    private static String badTimeMessage(String time) {
        Exception e = Check.raisesExactly(Exception.class,
            () -> PmApi.getLogFilesByTable(TestKit.installDir(), "SAMPLE", 2, 4, time, ""), "time " + time);
        return e.getMessage();
    }

    public static void testFailedInitLeavesNothingBehind() throws Exception {
        for (String path : new String[] {null, ""}) {
            IllegalArgumentException e = Check.raises(IllegalArgumentException.class, () -> DB2Info.init(path),
                                                      "path <" + path + ">");
            Check.isTrue(e.getMessage() != null && !e.getMessage().isEmpty(), "the refusal says why");
        }
        Exception missing = Check.raisesExactly(Exception.class, () -> DB2Info.init("/nonexistent/bin/gui"),
                                                "a program that is not there");
        Check.isTrue(missing.getMessage().startsWith("QEV0415E "), missing.getMessage());
        Check.isTrue(DB2Info.init(TestKit.installDir()), "a good init after the failed ones");
        Check.equal("QEV0119E The time no time is not a valid time.", badTimeMessage("no time"),
                    "messages come from the bundle of the good init");
    }

    public static void testEngineMessagesKeepEveryCharacter() throws Exception {
        TestKit.initBridge();
        String[] times = {"2004-\uD83D\uDE00-01", "\u00E9t\u00E9 \u4E2D 2004"};
        for (String time : times)
            Check.equal("QEV0119E The time " + time + " is not a valid time.", badTimeMessage(time), "time " + time);
    }

    private static CLIConnection connected() throws Exception {
        CLIConnection c = new CLIConnection("SAMPLE", (short) 0, null, null);
        c.connect();
        return c;
    }

    /** Runs the call on the connection made current and checks it refused with the type, calling no DB2 utility. */
    private static void expectRefusal(CLIConnection c, Class<? extends Throwable> type, Call call, String what)
            throws Exception {
        TestKit.clearJournal();
        c.setCurrent();
        try {
            Check.raises(type, call::run, what);
        } finally {
            c.detachFromContext();
        }
        Check.equal(0, TestKit.journal().length, what + ": no DB2 utility called");
    }

    private static Restorer restore() {
        Restorer r = new Restorer();
        r.database = "SAMPLE";
        r.targetDatabase = "";
        r.strBackupTimestamp = "20040301120000";
        r.mediaType = (byte) 'L';
        r.mediaSources = List.of("/backups");
        return r;
    }

    public static void testANullListEndsTheCallAtOnce() throws Exception {
        TestKit.initBridge();
        CLIConnection c = connected();
        try {
            Rollforward rollforward = new Rollforward();
            rollforward.tablespaces = null;
            expectRefusal(c, IllegalArgumentException.class, () -> rollforward.callRollforward(3),
                          "roll-forward without a table-space list");
            Restorer restorer = restore();
            restorer.tablespaces = null;
            expectRefusal(c, IllegalArgumentException.class, () -> restorer.callRestore(0),
                          "restore without a table-space list");
        } finally {
            c.term();
        }
    }

    public static void testListsThatLieAboutTheirSize() throws Exception {
        TestKit.initBridge();
        CLIConnection c = connected();
        try {
            Restorer r = restore();
            Restorer lyingSources = restore();
            lyingSources.mediaSources = new LyingList<>(-2);
            Object[][] cases = {
                // what, exception, call
                {"containers: Integer.MAX_VALUE", OutOfMemoryError.class,
                 (Call) () -> r.setTablespaceContainers(3, 1, new LyingList<TablespaceContainer>(Integer.MAX_VALUE))},
                {"containers: -2", IllegalArgumentException.class,
                 (Call) () -> r.setTablespaceContainers(3, 1, new LyingList<TablespaceContainer>(-2))},
                {"load files: -2", IllegalArgumentException.class,
                 (Call) () -> PmApi.callLoad((short) 0, "APP.DOCS", new LyingList<String>(-2), "/m", "/r", null, false,
                                             false, 0, (byte) 'L', 0, null, null, false)},
                {"load files: Integer.MAX_VALUE", OutOfMemoryError.class,
                 (Call) () -> PmApi.callLoad((short) 0, "APP.DOCS", new LyingList<String>(Integer.MAX_VALUE), "/m",
                                             "/r", null, false, false, 0, (byte) 'L', 0, null, null, false)},
                {"restore sources: -2", IllegalArgumentException.class, (Call) () -> lyingSources.callRestore(0)},
                {"backup table spaces: -2", IllegalArgumentException.class,
                 (Call) () -> Backup.callBackup(1, 1024, 1, false, 0, new LyingList<String>(-2), (byte) 'L', 1,
                                                List.of("/backups"), null, 0)},
            };
            for (Object[] k : cases) {
                @SuppressWarnings("unchecked")
                Class<? extends Throwable> type = (Class<? extends Throwable>) k[1];
                expectRefusal(c, type, (Call) k[2], (String) k[0]);
            }
        } finally {
            c.term();
        }
    }

    static final class PeerTaker implements JavaUIListener {
        long peer;

        public short prompt(JNIUIEvent e) { return 0; }

        public void status(JNIUIEvent e) { peer = e.getPeer(); }
    }

    private static JNIUIEvent eventAt(long address) throws Exception {
        Constructor<JNIUIEvent> make = JNIUIEvent.class.getDeclaredConstructor(long.class);
        make.setAccessible(true);
        return make.newInstance(address);
    }

    public static void testOnlyAddressesTheBridgeHoldsAreUsed() throws Exception {
        TestKit.initBridge();
        PeerTaker taker = new PeerTaker();
        long proxy = UIDirectorUtility.addProxyListener(taker);
        TestKit.fireStatus("one event", 0);
        UIDirectorUtility.removeProxyListener(proxy);
        Check.isTrue(taker.peer != 0, "the event had an address during its callback");
        Check.raises(IllegalArgumentException.class, () -> UIDirectorUtility.removeProxyListener(proxy),
                     "a listener removed twice");
        Check.raises(IllegalArgumentException.class, () -> UIDirectorUtility.removeProxyListener(0x7654321L),
                     "an address never handed out");
        UIDirectorUtility.removeProxyListener(0);

        for (long address : new long[] {taker.peer, 0x1234L, -8L}) {
            JNIUIEvent e = eventAt(address);
            String what = "event at " + Long.toHexString(address);
            Check.raises(IllegalArgumentException.class, e::getMessage, what + ": message");
            Check.raises(IllegalArgumentException.class, e::getPromptCount, what + ": prompt count");
            Check.raises(IllegalArgumentException.class, () -> e.getPrompt(0), what + ": prompt");
        }
        Check.equal("", eventAt(0).getMessage(), "an event kept after its callback reads empty");
    }

    public static void testIdentifiersOutOfRangeAreRefused() throws Exception {
        TestKit.initBridge();
        CLIConnection c = connected();
        try {
            String[] times = {"2004-03-01-12.00.00"};
            int[][] ids = {{65538, 65540}, {2, 65540}, {65538, 4}, {-1, 4}, {2, -65532}};
            for (int[] id : ids) {
                c.setCurrent();
                Check.raises(IllegalArgumentException.class, () -> DB2Info.isTableInBackupImages(times, id[0], id[1]),
                             "table " + id[0] + "/" + id[1]);
            }
            c.setCurrent();
            Check.equal("[true]", java.util.Arrays.toString(DB2Info.isTableInBackupImages(times, 2, 4)),
                        "the table in range is still found");
            for (int node : new int[] {65536, 70000, -32769}) {
                Rollforward r = new Rollforward();
                r.node = node;
                expectRefusal(c, IllegalArgumentException.class, () -> r.callRollforward(3), "roll-forward node " + node);
            }
            Rollforward r = new Rollforward();
            expectRefusal(c, IllegalArgumentException.class, () -> r.callRollforward(65536 + 3),
                          "roll-forward caller action 65539");
        } finally {
            c.term();
        }
    }
}

package qevtest;

import com.dulvaren.db2.CLIConnection;
import com.dulvaren.db2.DB2Info;
import java.sql.SQLException;
import java.sql.SQLWarning;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/** The bridge runtime: load, the shared context, DB2 errors, conversions, media lists. */
public final class BridgeTests {
    static {
        TestKit.initBridge();
    }

    public static void testLoadCreatesSharedContextAttachedNowhere() throws Exception {
        Check.isTrue(DB2Info.init(TestKit.installDir()), "init again returns true");
        long ctx = TestKit.sharedContext();
        Check.isTrue(ctx != 0, "the shared context exists after load");
        Check.equal(0L, TestKit.currentContext(), "no context current on the loading thread");
        Check.isTrue(TestKit.contextIsLive(ctx), "the shared context is live");
    }

    public static void testVmKeepsItsSignalHandlers() {
        int[] signals = {1, 2, 3, 15};  // SIGHUP, SIGINT, SIGQUIT, SIGTERM
        for (int sig : signals) Check.isTrue(!TestKit.engineHandlesSignal(sig), "signal " + sig + " stays the VM's");
    }

    public static void testSharedContextIsAttachedOnceAndReleased() throws Exception {
        long ctx = TestKit.sharedContext();
        TestKit.attachShared();
        TestKit.attachShared();
        Check.equal(ctx, TestKit.currentContext(), "shared context current after two attaches");
        TestKit.detachShared();
        Check.equal(0L, TestKit.currentContext(), "released");
        TestKit.detachShared();
        Check.equal(0L, TestKit.currentContext(), "releasing twice is nothing");
    }

    public static void testSharedContextNativeReplacesConnectionContext() throws Exception {
        CLIConnection c = new CLIConnection("SAMPLE", (short) 0, null, null);
        try {
            c.setCurrent();
            Check.equal(c.getPeer(), c.getCurrent(), "connection current after setCurrent");
            Check.equal("db2inst1", c.getDefaultInstance(), "default instance");
            Check.equal(0L, TestKit.currentContext(), "neither context current afterwards");
            Check.equal(0L, c.getCurrent(), "the connection's context is not re-attached");
        } finally {
            c.term();
        }
    }

    private static void expectNoError(int sqlcode) throws Exception {
        TestKit.checkError(sqlcode, "00000");
    }

    public static void testCheckErrorMapsSqlcodes() throws Exception {
        expectNoError(0);
        expectNoError(100);
        SQLWarning w = Check.raises(SQLWarning.class, () -> TestKit.checkError(1, "01000"), "+1");
        Check.equal(1, w.getErrorCode(), "warning code");
        Check.equal("01000", w.getSQLState(), "warning state");
        SQLException e = Check.raises(SQLException.class, () -> TestKit.checkError(-204, "42704"), "-204");
        Check.isTrue(!(e instanceof SQLWarning), "a negative code is an SQLException");
        Check.equal(-204, e.getErrorCode(), "error code");
        Check.equal("42704", e.getSQLState(), "error state");
        Check.equal("SQL0204N  An undefined name was used.  SQLSTATE=42704", e.getMessage(), "DB2 text");
    }

    public static void testMessageTextsAreTrimmedAndBounded() throws Exception {
        String[][] cases = {
            // sqlcode, result the message call gives, its text, expected message
            {"-9001", "25", "Text with trailing   \n\t", "Text with trailing"},
            {"-9002", "40000", "Longer than it can ever get", "Longer than it can ever get"},
            {"-9003", "-3", "ignored", "message file inaccessible or incorrect"},
            {"-9004", "-1", "ignored", "insufficient memory for msg file"},
            {"-9005", "-77", "ignored", "unkown sqlaintp error; rc = -77"},
        };
        for (String[] c : cases) {
            int code = Integer.parseInt(c[0]);
            TestKit.setMessage(code, Integer.parseInt(c[1]), c[2]);
            SQLException e = Check.raises(SQLException.class, () -> TestKit.checkError(code, "58004"), c[0]);
            Check.equal(c[3], e.getMessage(), "message of " + c[0]);
            Check.equal(code, e.getErrorCode(), "code of " + c[0]);
        }
    }

    public static void testBoundedConversion() {
        Check.equal("6:abc", TestKit.bounded("abcdef", 4), "cut to size - 1, full count");
        Check.equal("3:abc", TestKit.bounded("abc", 4), "fits");
        Check.equal("0:", TestKit.bounded("", 4), "empty");
        Check.equal("2:\u00e9", TestKit.bounded("\u00e9", 8), "default charset bytes");
    }

    private static List<String> list(String... items) { return new ArrayList<>(Arrays.asList(items)); }

    public static void testMediaLists() {
        String longPath = "/p".repeat(150);
        Object[][] cases = {
            // type, sessions, list, expected description
            {'L', 9, list(), "L 0"},
            {'L', 1, list("/b1", "/b2", "/b3"), "L 3 /b1;/b2;/b3"},
            {'L', 1, list(longPath), "L 1 " + longPath.substring(0, 215)},
            {'S', 2, list("srv:/x", "srv:/y"), "S 2 srv:/x;srv:/y"},
            {'S', 1, list("srv:/x", "srv:/y"), "S 1 srv:/x"},
            {'O', 2, list("session", "/opt/vendor/libvend.so"), "O 2 /opt/vendor/libvend.so"},
            {'A', 3, null, "A 3"},
        };
        for (Object[] c : cases) {
            @SuppressWarnings("unchecked") List<String> l = (List<String>) c[2];
            Check.equal(c[3], TestKit.mediaList((Character) c[0], (Integer) c[1], l), "media " + c[0] + " " + c[2]);
        }
        Object[][] refused = {
            {'S', 3, list("srv:/x", "srv:/y")},
            {'S', -1, list("srv:/x")},
            {'O', 1, list("only one")},
            {'O', 1, null},
            {'A', -2, null},
            {'L', 1, list("/b1", null)},
        };
        for (Object[] c : refused) {
            @SuppressWarnings("unchecked") List<String> l = (List<String>) c[2];
            Check.raises(IllegalArgumentException.class,
                () -> TestKit.mediaList((Character) c[0], (Integer) c[1], l), "refused " + c[0] + " " + c[1] + " " + c[2]);
        }
    }
}

package qevtest;

import com.dulvaren.db2.AttachInfo;
import com.dulvaren.db2.CLIConnection;
import java.sql.SQLException;
import java.util.concurrent.atomic.AtomicLong;

/** CLIConnection natives on the sample instance. */
public final class ConnectionTests {
    static {
        TestKit.initBridge();
    }

    public static void testAttachQueryAndConnectSample() throws Exception {
        CLIConnection c = new CLIConnection("sample", (short) 0, null, null);
        try {
            Check.equal(0L, c.getCurrent(), "init leaves no context current");
            Check.equal(null, c.queryAttach(), "no attachment yet: null, no exception");
            c.attach();
            Check.isTrue(c.isAttached(), "attached");
            AttachInfo info = c.queryAttach();
            Check.isTrue(info != null, "attach info");
            Check.equal(8, info.signature.length(), "product signature");
            Check.isTrue(info.signature.startsWith("SQL0"), "signature " + info.signature);
            Check.isTrue(info.tokens.length > 0, "reply tokens");
            Check.equal("db2inst1", c.getInstance(), "instance");
            Check.equal((short) 1, c.getPartitionCount(), "partitions");
            Check.equal((short) 0, c.getCurrentPartitionNumber(), "current partition");
            Check.isTrue(!c.isPartitioned(), "not partitioned");
            c.connect();
            Check.isTrue(c.isConnected(), "connected");
            Check.equal("SAMPLE", c.getDatabase(), "database name");
            Check.equal("SAMPLE", c.getDatabaseAlias(), "alias");
            Check.isTrue(c.getDatabasePath().endsWith("/db2inst1/NODE0000/SQL00001/"), "path " + c.getDatabasePath());
            Check.isTrue(!c.isRemote(), "local");
            Check.equal((short) 0, c.getCatalogPartitionNumber(), "catalog partition");
            Check.isTrue(c.isCatalogPartition(), "on the catalog partition");
            Check.equal(System.getenv("HOME") + "/sqllib", c.getInstancePath(), "instance path");
            Check.equal("", c.getUser(), "no user");
            Check.equal(0L, c.getCurrent(), "each native detaches its context");
            c.disconnect();
            Check.isTrue(!c.isConnected(), "disconnected");
            c.detach();
            Check.isTrue(!c.isAttached(), "detached");
        } finally {
            c.term();
        }
    }

    public static void testConfigGettersOfEveryWidth() throws Exception {
        // token, type, stored value, what getConfigInteger gives
        Object[][] numbers = {
            {9101, "u16", "40000", 40000},
            {9102, "s16", "-2", 65534},
            {9103, "s32", "-123456", -123456},
            {9104, "u32", "3000000000", (int) 3000000000L},
            {9105, "s64", "-5", -5},
            {9106, "u64", "70000", 70000},
        };
        for (Object[] n : numbers) {
            TestKit.setDbConfig("SAMPLE", (Integer) n[0], (String) n[1], (String) n[2]);
            TestKit.setDbmConfig((Integer) n[0], (String) n[1], (String) n[2]);
        }
        TestKit.setDbConfig("SAMPLE", 9107, "str", "/db2/logs/SAMPLE/");
        TestKit.setDbmConfig(9107, "str", "/db2/diag");
        CLIConnection c = new CLIConnection("SAMPLE", (short) 0, null, null);
        try {
            for (Object[] n : numbers) {
                short token = (short) (int) (Integer) n[0];
                Check.equal(n[3], c.getConfigInteger(token), "database " + n[1]);
                Check.equal(n[3], c.getInstanceConfigInteger(token), "instance " + n[1]);
            }
            Check.equal("/db2/logs/SAMPLE/", c.getConfigString((short) 9107), "database text");
            Check.equal("/db2/diag", c.getInstanceConfigString((short) 9107), "instance text");
            SQLException e = Check.raises(SQLException.class, () -> c.getConfigInteger((short) 9999), "unknown token");
            Check.equal(-5130, e.getErrorCode(), "SQLCODE of an unknown token");
            Check.isTrue(e.getMessage().startsWith("QEV0348E "), "engine text: " + e.getMessage());
            Check.isTrue(e.getMessage().contains("SQL5130N"), "DB2 text: " + e.getMessage());
            Check.equal(0L, c.getCurrent(), "detached after the error");
        } finally {
            c.term();
        }
    }

    public static void testSqlErrorArrivesAsSQLException() throws Exception {
        CLIConnection c = new CLIConnection("NOSUCH", (short) 0, null, null);
        try {
            SQLException e = Check.raises(SQLException.class, c::connect, "connect to an unknown alias");
            Check.equal(-1013, e.getErrorCode(), "SQLCODE");
            Check.equal(5, e.getSQLState().length(), "SQLSTATE");
            Check.isTrue(e.getMessage().contains("SQL1013N"), "text: " + e.getMessage());
            Check.isTrue(!c.isConnected(), "not connected");
        } finally {
            c.term();
        }
    }

    public static void testPartitionRefusalsAndPeerZero() throws Exception {
        Exception bad = Check.raisesExactly(Exception.class,
            () -> new CLIConnection("SAMPLE", (short) 1000, null, null), "node 1000 at init");
        Check.isTrue(bad.getMessage().startsWith("QEV0315E "), bad.getMessage());
        Check.equal(0L, TestKit.currentContext(), "the refused connection left no context");
        CLIConnection c = new CLIConnection("SAMPLE", (short) 0, null, null);
        Exception range = Check.raisesExactly(Exception.class, () -> c.setPartitionNumber(-7), "node -7");
        Check.isTrue(range.getMessage().startsWith("QEV0315E "), range.getMessage());
        c.term();
        Check.equal(0L, c.getPeer(), "peer cleared");
        Exception zero = Check.raisesExactly(Exception.class, c::isAttached, "peer 0");
        Check.isTrue(zero.getMessage().startsWith("QEV0181E "), zero.getMessage());
        Check.raisesExactly(Exception.class, c::getDatabase, "peer 0 text");
    }

    public static void testRegistryAndDefaultInstance() throws Exception {
        TestKit.setRegistry("DB2COMM", "TCPIP");
        CLIConnection c = new CLIConnection("SAMPLE", (short) 0, null, null);
        try {
            Check.equal("db2inst1", c.getDefaultInstance(), "default instance");
            Check.equal("TCPIP", c.getRegistry("DB2COMM"), "registry value");
            Check.equal(null, c.getRegistry("DB2_NO_SUCH_VARIABLE"), "unset variable");
            Check.equal(null, c.getRegistry(null), "null name");
            Check.equal(0L, TestKit.currentContext(), "shared context released");
        } finally {
            c.term();
        }
    }

    public static void testContextFollowsTheThread() throws Exception {
        CLIConnection c = new CLIConnection("SAMPLE", (short) 0, null, null);
        try {
            c.setCurrent();
            Check.equal(c.getPeer(), c.getCurrent(), "current here");
            AtomicLong other = new AtomicLong(-1);
            Thread t = new Thread(() -> other.set(c.getCurrent()));
            t.start();
            t.join();
            Check.equal(0L, other.get(), "not current on another thread");
            c.detachFromContext();
            Check.equal(0L, c.getCurrent(), "detached");
            // Used from another thread once released here.
            String[] alias = {null};
            Thread u = new Thread(() -> {
                try {
                    alias[0] = c.getDatabaseAlias();
                } catch (Exception e) {
                    alias[0] = e.toString();
                }
            });
            u.start();
            u.join();
            Check.equal("SAMPLE", alias[0], "usable from another thread");
        } finally {
            c.term();
        }
    }
}

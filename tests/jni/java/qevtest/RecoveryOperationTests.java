package qevtest;

import com.dulvaren.db2.CLIConnection;
import com.dulvaren.db2.PmApi;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.sql.SQLException;
import java.sql.SQLWarning;
import java.time.LocalDateTime;
import java.time.format.DateTimeFormatter;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.TreeMap;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;

/**
 * Import and load through the journal, table extraction from the sample's
 * backup, translated recovery through the restore journal, and the log
 * catalog a logalyze run leaves, on the sample whose log is the standard
 * workload.
 */
public final class RecoveryOperationTests {
    static {
        TestKit.initBridge();
    }

    static CLIConnection connected() throws Exception {
        CLIConnection c = new CLIConnection("SAMPLE", (short) 0, null, null);
        c.connect();
        return c;
    }

    /** Runs body on the connection made current; the native must have detached it, also after an error. */
    static void on(CLIConnection c, Check.Body body) throws Throwable {
        c.setCurrent();
        try {
            body.run();
        } finally {
            Check.equal(0L, c.getCurrent(), "the native detached the connection");
        }
    }

    /** A temporary directory, removed with what it holds when the VM ends. */
    static String tmp(String name) throws Exception {
        Path dir = Files.createTempDirectory("qev" + name);
        Runtime.getRuntime().addShutdownHook(new Thread(() -> removeTree(dir)));
        return dir.toString();
    }

    static void removeTree(Path dir) {
        try (Stream<Path> paths = Files.walk(dir)) {
            paths.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
        } catch (IOException e) {
            // what could not be removed stays in the temporary directory
        }
    }

    /** The journal lines of one utility, the "api|database|" part left off. */
    static List<String> journalOf(String api) {
        List<String> lines = new ArrayList<>();
        for (String line : TestKit.journal())
            if (line.startsWith(api + "|")) lines.add(line.substring(line.indexOf('|', api.length() + 1) + 1));
        return lines;
    }

    // ------------------------------------------------------------ import and load

    interface Call {
        void run() throws Exception;
    }

    public static void testImportJournalsItsActionModifiersAndLobPaths() throws Throwable {
        CLIConnection c = connected();
        try {
            Object[][] cases = {
                // call, journal line after "sqluimpr|SAMPLE|"
                {(Call) () -> PmApi.callImport((short) 0, "app.orders", "/in/orders.ixf", "/tmp/imp.msg", null, false,
                                                true, false, false),
                 "file=/in/orders.ixf lobpaths=(null) columns=D:0 action=[INSERT INTO \"APP\".\"ORDERS\"]"
                     + " filetype=IXF modifier=[] msgfile=/tmp/imp.msg caller=0"},
                {(Call) () -> PmApi.callImport((short) 0, "APP.ORDERS", "/in/o.ixf", "/m", null, false, true, true,
                                                false),
                 "file=/in/o.ixf lobpaths=(null) columns=D:0 action=[INSERT INTO \"APP\".\"ORDERS\"] filetype=IXF"
                     + " modifier=[ identityignore] msgfile=/m caller=0"},
                {(Call) () -> PmApi.callImport((short) 1, " \"Mixed\" . \"Ta\"\"ble\" ", "/in/o.ixf", "/m",
                                                List.of("/lobs/a", "/lobs/b"), true, true, true, true),
                 "file=/in/o.ixf lobpaths=L:2:/lobs/a;/lobs/b columns=D:0 action=[REPLACE INTO \"Mixed\".\"Ta\"\"ble\"]"
                     + " filetype=IXF modifier=[lobsinfile identityignore generatedignore] msgfile=/m caller=1"},
                // Without modifiers the two flags have no effect; an unqualified name stays unqualified.
                {(Call) () -> PmApi.callImport((short) 2, "orders", "/in/o.ixf", "/m", List.of(), false, false, true,
                                                true),
                 "file=/in/o.ixf lobpaths=L:0 columns=D:0 action=[INSERT INTO \"ORDERS\"] filetype=IXF"
                     + " modifier=[lobsinfile] msgfile=/m caller=2"},
                // Text that would end the name cannot reach the statement: it stays part of the name.
                {(Call) () -> PmApi.callImport((short) 0, "APP.X; DROP TABLE Y", "/in/o.ixf", "/m", null,
                                                false, false, false, false),
                 "file=/in/o.ixf lobpaths=(null) columns=D:0 action=[INSERT INTO \"APP\".\"X; DROP TABLE Y\"]"
                     + " filetype=IXF modifier=[] msgfile=/m caller=0"},
            };
            for (Object[] k : cases) {
                TestKit.clearJournal();
                on(c, () -> ((Call) k[0]).run());
                Check.equal(List.of((String) k[1]), journalOf("sqluimpr"), "import journal");
                Check.isTrue(TestKit.journal()[0].startsWith("sqluimpr|SAMPLE|"), "the connection's database");
            }

            // Names that are no SQL table name are refused before DB2 is called.
            TestKit.clearJournal();
            for (String bad : new String[] {"", "  ", "A.B.C", "A..B", "\"open", "A.B\" ; DELETE FROM C --", null}) {
                IllegalArgumentException e = Check.raises(IllegalArgumentException.class, () -> on(c,
                    () -> PmApi.callImport((short) 0, bad, "/in/o.ixf", "/m", null, false, false, false, false)),
                    "table name <" + bad + ">");
                Check.equal("the table is not an SQL table name", e.getMessage(), "message");
            }
            Check.equal(0, TestKit.journal().length, "refused names reach no DB2 call");

            // An arranged error is an SQLException, a warning an SQLWarning; the next call runs.
            TestKit.arrange("sqluimpr", 0, -3304, 1);
            SQLException error = Check.raises(SQLException.class, () -> on(c,
                () -> PmApi.callImport((short) 0, "APP.ORDERS", "/in/o.ixf", "/m", null, false, false, false, false)),
                "arranged import error");
            Check.equal(-3304, error.getErrorCode(), "SQLCODE");
            Check.isTrue(!(error instanceof SQLWarning), "an error, not a warning");
            TestKit.arrange("sqluimpr", 1, 3107, 1);
            SQLWarning warning = Check.raises(SQLWarning.class, () -> on(c,
                () -> PmApi.callImport((short) 1, "APP.ORDERS", "/in/o.ixf", "/m", null, false, false, false, false)),
                "arranged import warning");
            Check.equal(3107, warning.getErrorCode(), "SQLCODE of the warning");
            on(c, () -> PmApi.callImport((short) 0, "APP.ORDERS", "/in/o.ixf", "/m", null, false, false, false, false));
        } finally {
            c.term();
        }
        TestKit.clearJournal();
        Exception none = Check.raisesExactly(Exception.class,
            () -> PmApi.callImport((short) 0, "APP.ORDERS", "/in/o.ixf", "/m", null, false, false, false, false),
            "no connection");
        Check.isTrue(none.getMessage().startsWith("QEV0158E "), none.getMessage());
        Check.equal(0, TestKit.journal().length, "no connection, no call");
    }

    public static void testLoadJournalsItsFilesModifiersAndCopyTargets() throws Throwable {
        CLIConnection c = connected();
        try {
            Object[][] cases = {
                // call, journal line after "sqluload|SAMPLE|"
                // A load always replaces; without copy sessions no copy list, whatever the targets.
                {(Call) () -> PmApi.callLoad((short) 0, "app.orders", List.of("/in/a.ixf", "/in/b.ixf"), "/tmp/l.msg",
                                              "/srv/l.msg", null, true, false, 0, (byte) 'L', 0, List.of("/copies"),
                                              null, false),
                 "files=S:2:/in/a.ixf;/in/b.ixf lobpaths=(null) columns=D:0 action=[REPLACE INTO \"APP\".\"ORDERS\"]"
                     + " filetype=IXF modifier=[] msgfile=/tmp/l.msg remotemsgfile=/srv/l.msg caller=0"
                     + " workdirs=(null) copy=(null)"},
                {(Call) () -> PmApi.callLoad((short) 1, "APP.DOCS", List.of("/in/d.ixf"), "/m", null,
                                              List.of("/lobs"), true, true, 7, (byte) 'L', 1, List.of("/copies"),
                                              List.of("/work"), true),
                 "files=S:1:/in/d.ixf lobpaths=L:1:/lobs columns=D:0 action=[REPLACE INTO \"APP\".\"DOCS\"]"
                     + " filetype=IXF modifier=[lobsinfile identityoverride generatedoverride] msgfile=/m"
                     + " remotemsgfile= caller=1 workdirs=(null) copy=L:1:/copies"},
                {(Call) () -> PmApi.callLoad((short) 0, "APP.DOCS", List.of("/in/d.ixf"), "/m", "/r", null, false,
                                              true, 0, (byte) 'A', 3, null, null, true),
                 "files=S:1:/in/d.ixf lobpaths=(null) columns=D:0 action=[REPLACE INTO \"APP\".\"DOCS\"] filetype=IXF"
                     + " modifier=[] msgfile=/m remotemsgfile=/r caller=0 workdirs=(null) copy=A:3"},
                {(Call) () -> PmApi.callLoad((short) 0, "APP.DOCS", List.of("/in/d.ixf"), "/m", "/r", null, true,
                                              false, 0, (byte) 'O', 2, List.of("opts", "/lib/libvendor.so"), null,
                                              true),
                 "files=S:1:/in/d.ixf lobpaths=(null) columns=D:0 action=[REPLACE INTO \"APP\".\"DOCS\"] filetype=IXF"
                     + " modifier=[ generatedoverride] msgfile=/m remotemsgfile=/r caller=0 workdirs=(null)"
                     + " copy=O:2:/lib/libvendor.so"},
            };
            for (Object[] k : cases) {
                TestKit.clearJournal();
                on(c, () -> ((Call) k[0]).run());
                Check.equal(List.of((String) k[1]), journalOf("sqluload"), "load journal");
            }

            TestKit.clearJournal();
            Check.raises(IllegalArgumentException.class, () -> on(c,
                () -> PmApi.callLoad((short) 0, "A.B.C", List.of("/in/d.ixf"), "/m", "/r", null, false, false, 0,
                                     (byte) 'L', 0, null, null, false)), "a name that is no table name");
            Check.raises(IllegalArgumentException.class, () -> on(c,
                () -> PmApi.callLoad((short) 0, "APP.DOCS", List.of("/in/d.ixf"), "/m", "/r", null, false, false, 0,
                                     (byte) 'O', 1, List.of("only one"), null, false)),
                "a vendor copy list without its library");
            Check.equal(0, TestKit.journal().length, "refused loads reach no DB2 call");

            TestKit.arrange("sqluload", 0, -3120, 1);
            SQLException error = Check.raises(SQLException.class, () -> on(c,
                () -> PmApi.callLoad((short) 0, "APP.DOCS", List.of("/in/d.ixf"), "/m", "/r", null, false, false, 0,
                                     (byte) 'L', 0, null, null, false)), "arranged load error");
            Check.equal(-3120, error.getErrorCode(), "SQLCODE");
            Check.isTrue(error.getMessage().contains("SQL3120N"), error.getMessage());
        } finally {
            c.term();
        }
    }

    // ------------------------------------------------------------ extraction

    static final String OFFLINE_BACKUP = "20040301120000";

    static Map<String, Long> files(String dir) {
        Map<String, Long> out = new TreeMap<>();
        File[] list = new File(dir).listFiles();
        if (list != null)
            for (File f : list) out.put(f.getName(), f.length());
        return out;
    }

    public static void testExtractionWritesTheFilesTabxlatWrites() throws Throwable {
        String dir = tmp("extract");
        CLIConnection c = connected();
        try {
            for (String format : new String[] {"DEL", "IXF"}) {
                String jni = dir + "/jni-" + format, byTool = dir + "/tool-" + format;
                new File(jni).mkdirs();
                new File(byTool).mkdirs();
                on(c, () -> PmApi.extractTableData(OFFLINE_BACKUP, format.toLowerCase(Locale.ROOT), "2:6 3:4", jni,
                                                   null, -1));
                Programs.run("QEV_TABXLAT", "-d", "SAMPLE", "-b", OFFLINE_BACKUP, "-e", format, "-f", byTool, "-X",
                             "2:6 3:4", "-w", dir + "/work");
                Map<String, Long> written = files(jni);
                Check.isTrue(written.size() >= 2, format + ": a file per table: " + written);
                Check.equal(files(byTool), written, format + ": names and sizes");
                for (String name : written.keySet()) {
                    Check.isTrue(written.get(name) > 0, name + " holds the rows");
                    // IXF headers carry the time they were written; DEL files are the rows alone.
                    if (format.equals("DEL"))
                        Check.isTrue(Arrays.equals(Files.readAllBytes(new File(byTool, name).toPath()),
                                                   Files.readAllBytes(new File(jni, name).toPath())),
                                     name + ": the same rows as tabxlat's");
                }
            }

            String out = dir + "/bad";
            new File(out).mkdirs();
            String[][] bad = {
                // source time, format, map, key
                {"yesterday", "DEL", "2:6", "QEV0119E"},
                {"20040301120001", "DEL", "2:6", "QEV0103E"},
                {OFFLINE_BACKUP, "CSV", "2:6", "QEV0182E"},
                {OFFLINE_BACKUP, "DEL", "2:6x", "QEV0149E"},
            };
            for (String[] k : bad) {
                Exception e = Check.raisesExactly(Exception.class,
                    () -> on(c, () -> PmApi.extractTableData(k[0], k[1], k[2], out, null, -1)), k[3]);
                Check.isTrue(e.getMessage().startsWith(k[3] + " "), e.getMessage());
                Check.equal(0, files(out).size(), k[3] + ": nothing written");
            }
        } finally {
            c.term();
        }
        Exception none = Check.raisesExactly(Exception.class,
            () -> PmApi.extractTableData(OFFLINE_BACKUP, "DEL", "2:6", dir, null, -1), "no connection");
        Check.isTrue(none.getMessage().startsWith("QEV0158E "), none.getMessage());
    }

    // ------------------------------------------------------------ translated recovery

    public static void testRecoveryRunsTheRestoreAndAFailedOneRaises() throws Throwable {
        TestKit.addSampleTarget();
        CLIConnection c = connected();
        try {
            TestKit.clearJournal();
            on(c, () -> PmApi.restoreTablespaceData(OFFLINE_BACKUP, "3:4-6:9", "target", -1));
            List<String> restores = new ArrayList<>();
            for (String line : TestKit.journal())
                if (line.startsWith("sqlurestore|")) restores.add(line);
            Check.equal(1, restores.size(), "one restore: " + restores);
            String restore = restores.get(0);
            Check.isTrue(restore.startsWith("sqlurestore|TARGET|"), restore);
            Check.isTrue(restore.contains(" tablespaces=TGTDMS "), restore);
            // No library path given: the default of the installation.
            Check.isTrue(restore.contains(" media=O:2:" + TestKit.installDir() + "/lib"), restore);
            Check.isTrue(restore.contains("/libpagexl.so "), restore);
            Check.isTrue(restore.contains(" options_copy="), "the translation's option file: " + restore);

            // The GUI's connection is handed back connected: a utility runs on it next.
            Check.isTrue(c.isConnected(), "still connected");
            TestKit.clearJournal();
            on(c, () -> PmApi.callImport((short) 0, "APP.ORDERS", "/in/o.ixf", "/m", null, false, false, false,
                                         false));
            Check.equal(1, journalOf("sqluimpr").size(), "import after the recovery");

            // A restore that fails is DB2's error; one that only warns recovered nothing either, and
            // says so instead of returning quietly.
            TestKit.arrange("sqlurestore", 3, -2539, 1);
            SQLException failed = Check.raises(SQLException.class,
                () -> on(c, () -> PmApi.restoreTablespaceData(OFFLINE_BACKUP, "3:4-6:9", "TARGET", -1)),
                "restore error");
            Check.equal(-2539, failed.getErrorCode(), "SQLCODE");
            Check.isTrue(c.isConnected(), "still connected after a failed recovery");
            TestKit.arrange("sqlurestore", 3, 2540, 1);
            Exception warned = Check.raisesExactly(Exception.class,
                () -> on(c, () -> PmApi.restoreTablespaceData(OFFLINE_BACKUP, "3:4-6:9", "TARGET", -1)),
                "restore warning");
            Check.equal("QEV0274E The restore of the target database ended with return code 2540; no table was"
                            + " recovered.", warned.getMessage(), "message");
            Check.isTrue(c.isConnected(), "still connected after a recovery that warned");

            Exception badMap = Check.raisesExactly(Exception.class,
                () -> on(c, () -> PmApi.restoreTablespaceData(OFFLINE_BACKUP, "3:4-", "TARGET", -1)), "bad map");
            Check.isTrue(badMap.getMessage().startsWith("QEV0149E "), badMap.getMessage());
        } finally {
            c.term();
        }
        Exception none = Check.raisesExactly(Exception.class,
            () -> PmApi.restoreTablespaceData(OFFLINE_BACKUP, "3:4-6:9", "TARGET", -1), "no connection");
        Check.isTrue(none.getMessage().startsWith("QEV0158E "), none.getMessage());
    }

    // ------------------------------------------------------------ log catalog

    /** logalyze's printout of the log catalog ("-I L"), read back. */
    static final class Printout {
        /** A log file or a transaction: its line's fields and the tables listed under it. */
        static final class Entry {
            String name, records, urids, time;
            boolean reliable;
            final List<String> transactions = new ArrayList<>();
            final List<String> tables = new ArrayList<>();
        }

        String lastUpdate;
        final Map<String, Entry> logs = new TreeMap<>();
        final Map<String, Entry> transactions = new TreeMap<>();

        static final Pattern LOG = Pattern.compile(
            "^(S\\d{7}\\.LOG|<ACTIVE LOG>) +(\\d+) +(\\d+) +\\d+ +\\S+ +\\S+ +(yes|no) *$");
        static final Pattern TRAN = Pattern.compile(
            "^([0-9A-F]{12}) +(?:S\\d{7}\\.LOG|<ACTIVE LOG>) +(?:S\\d{7}\\.LOG|<ACTIVE LOG>) +"
            + "(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) .*");
        static final Pattern URID = Pattern.compile("^([0-9A-F]{12}) *$");
        static final Pattern TABLE = Pattern.compile("^ *(\\d+) +(\\d+) *$");
        static final Pattern UPDATED =
            Pattern.compile("^Catalog last updated: (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)");

        Printout(List<String> lines) {
            Entry current = null;
            for (String line : lines) {
                Matcher m;
                if ((m = UPDATED.matcher(line)).find()) {
                    lastUpdate = m.group(1);
                } else if ((m = LOG.matcher(line)).matches()) {
                    current = new Entry();
                    current.name = m.group(1);
                    current.records = m.group(2);
                    current.urids = m.group(3);
                    current.reliable = m.group(4).equals("yes");
                    logs.put(current.name, current);
                } else if ((m = TRAN.matcher(line)).matches()) {
                    current = new Entry();
                    current.name = m.group(1);
                    current.time = m.group(2);
                    transactions.put(current.name, current);
                } else if ((m = URID.matcher(line)).matches() && current != null) {
                    current.transactions.add(m.group(1));
                } else if ((m = TABLE.matcher(line)).matches() && current != null) {
                    current.tables.add(m.group(1) + ":" + m.group(2));
                }
            }
        }

        /**
         * The lines the by-table queries give: each reliable log file listing a catalogued transaction
         * whose time lies in [from, to] (local "yyyy-mm-dd hh:mm:ss", null: open) and that touches a
         * table the predicate admits.
         */
        List<String> logFilesTouching(java.util.function.Predicate<String> table, String from, String to) {
            List<String> out = new ArrayList<>();
            for (Entry log : logs.values()) {
                if (!log.reliable) continue;
                boolean touched = false;
                for (String urid : log.transactions) {
                    Entry t = transactions.get(urid);
                    if (t == null || (from != null && t.time.compareTo(from) < 0)
                        || (to != null && t.time.compareTo(to) > 0))
                        continue;
                    touched |= t.tables.stream().anyMatch(table);
                }
                if (touched) out.add(log.name + " ; ; " + log.records + " ; " + log.urids + ")");
            }
            return out;
        }
    }

    static String ctime(String localTime) {
        LocalDateTime t = LocalDateTime.parse(localTime, DateTimeFormatter.ofPattern("yyyy-MM-dd HH:mm:ss"));
        return t.format(DateTimeFormatter.ofPattern("EEE MMM ppd HH:mm:ss yyyy", Locale.US));
    }

    public static void testLogCatalogQueriesAfterALogalyzeRun() throws Throwable {
        String dir = tmp("catalog");
        String sys = dir + "/sys";
        Programs.run("QEV_LOGALYZE", "-d", "SAMPLE", "-V", "4", "-s", sys, "-w", dir + "/work");
        Printout printed =
            new Printout(Programs.run("QEV_LOGALYZE", "-d", "SAMPLE", "-I", "L", "-s", sys, "-w", dir + "/work"));
        Check.isTrue(printed.logs.size() >= 3 && printed.transactions.size() >= 10,
                     "the workload's catalog: " + printed.logs.keySet());

        // The first and last archived files and the time of the last update.
        List<String> archived = new ArrayList<>(printed.logs.keySet());
        archived.remove("<ACTIVE LOG>");
        String updated = printed.lastUpdate.replaceAll("[- :]", "");
        List<String> info = List.of(archived.get(0), archived.get(archived.size() - 1), updated);
        Check.equal(info, List.of(PmApi.getLogCatalogInfo(sys, "SAMPLE", 0)), "catalog facts");
        Check.equal(info, List.of(PmApi.getLogCatalogInfo(sys, "SAMPLE", -5)), "a negative node reads node 0");
        Check.equal(List.of("<ACTIVE LOG>", "<ACTIVE LOG>", ""), List.of(PmApi.getLogCatalogInfo(sys, "NOSUCH", 0)),
                    "a database without a catalog");
        Check.raises(IllegalArgumentException.class, () -> PmApi.getLogCatalogInfo(sys, "SAMPLE", 1000),
                     "a node DB2 cannot have");

        // Log files by table and by table space, over all times and over a window.
        String from = "2004-03-10 08:05:00", to = "2004-03-10 08:12:00";
        String dbFrom = "2004-03-10-08.05.00", dbTo = "2004-03-10-08.12.00";
        Object[][] queries = {
            // tid, fid (-1: by table space), from, to
            {5, 4, null, null}, {4, 6, null, null}, {5, -1, null, null}, {4, -1, null, null},
            {5, 4, from, to}, {4, -1, from, null}, {5, 6, null, to},
        };
        for (Object[] q : queries) {
            int tid = (Integer) q[0], fid = (Integer) q[1];
            String lo = (String) q[2], hi = (String) q[3];
            String dbLo = lo == null ? "" : dbFrom, dbHi = hi == null ? "" : dbTo;
            List<String> expected = printed.logFilesTouching(
                t -> fid < 0 ? t.startsWith(tid + ":") : t.equals(tid + ":" + fid), lo, hi);
            String[] got = fid < 0 ? PmApi.getLogFilesByTablespace(sys, "SAMPLE", tid, dbLo, dbHi)
                                   : PmApi.getLogFilesByTable(sys, "SAMPLE", tid, fid, dbLo, dbHi);
            String what = "log files of " + tid + ":" + fid + " from " + lo + " to " + hi;
            Check.isTrue(!expected.isEmpty(), what + " touch something");
            Check.equal(expected, List.of(got), what);
        }
        Check.equal(0, PmApi.getLogFilesByTable(sys, "SAMPLE", 5, 99, "", "").length, "a table nothing touches");
        Check.equal(0, PmApi.getLogFilesByTablespace(sys, "SAMPLE", 5, "2030-01-01-00.00.00", "").length,
                    "a window after the log");
        Exception badTime = Check.raisesExactly(Exception.class,
            () -> PmApi.getLogFilesByTable(sys, "SAMPLE", 5, 4, "2004-03", ""), "a time that is no time");
        Check.isTrue(badTime.getMessage().startsWith("QEV0119E "), badTime.getMessage());

        // The time of a transaction, in ctime's layout; one the catalog does not know has none.
        Printout.Entry t = printed.transactions.values().iterator().next();
        String expected = ctime(t.time);
        Check.equal(expected, PmApi.getURIDTimestamp(sys, "SAMPLE", t.name, 0), "time of " + t.name);
        Check.equal(expected, PmApi.getURIDTimestamp(sys, "SAMPLE", t.name.replaceFirst("^0+", ""), -1),
                    "a short URID is padded on the left");
        Check.equal(null, PmApi.getURIDTimestamp(sys, "SAMPLE", "0000FFFFFFFF", 0), "an unknown URID");
    }
}

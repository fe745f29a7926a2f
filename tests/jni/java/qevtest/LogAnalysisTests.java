package qevtest;

import com.dulvaren.db2.CLIConnection;
import com.dulvaren.db2.JNIUIEvent;
import com.dulvaren.db2.JavaUIListener;
import com.dulvaren.db2.LogAnalyzer;
import com.dulvaren.db2.MiniLog;
import com.dulvaren.db2.MiniLogSet;
import com.dulvaren.db2.UIDirectorUtility;
import java.io.File;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicReference;

/** Log analysis and minilogs on the sample whose log is the standard workload. */
public final class LogAnalysisTests {
    static {
        TestKit.initBridge();
    }

    /** Collects the status lines; the hook runs on the analysis thread at the first line. */
    static class Collector implements JavaUIListener {
        final List<String> lines = new ArrayList<>();
        Runnable atFirstLine;

        public short prompt(JNIUIEvent e) { return 0; }

        public void status(JNIUIEvent e) {
            lines.add(e.getMessage());
            if (atFirstLine != null) {
                Runnable hook = atFirstLine;
                atFirstLine = null;
                hook.run();
            }
        }
    }

    /** The arguments of callLogAnalysis a test changes; the rest keep the GUI's neutral values. */
    static class Options {
        String action, owner, table, sqlFile, lfids;
        boolean detail, summaryFirst, undo, redo;
    }

    static void analyse(Options o) throws Exception {
        LogAnalyzer.callLogAnalysis(o.action, 0, 0, null, null, null, o.owner, o.table, null, false, false,
                                    o.detail, null, null, o.undo, o.redo, false, 1, o.sqlFile, null, null,
                                    o.summaryFirst, -1, -1, false, false, o.lfids, null, true);
    }

    static CLIConnection connected() throws Exception {
        CLIConnection c = new CLIConnection("SAMPLE", (short) 0, null, null);
        c.connect();
        return c;
    }

    static List<String> collect(Options o) throws Exception {
        Collector collector = new Collector();
        long proxy = UIDirectorUtility.addProxyListener(collector);
        CLIConnection c = connected();
        try {
            c.setCurrent();
            analyse(o);
            Check.equal(0L, c.getCurrent(), "detached");
        } finally {
            UIDirectorUtility.removeProxyListener(proxy);
            c.term();
        }
        return collector.lines;
    }

    static Options redoInto(String file) {
        Options o = new Options();
        o.detail = true;
        o.summaryFirst = true;
        o.redo = true;
        o.sqlFile = file;
        return o;
    }

    public static void testRedoOfAnalysisEqualsLogalyzeRedo() throws Exception {
        String dir = tmp("redo");
        List<String> events = collect(redoInto(dir + "/jni.sql"));
        Check.isTrue(!events.isEmpty(), "the listener's events");
        Programs.run("QEV_LOGALYZE", "-d", "SAMPLE", "-Q", "-V", "4", "-q", "r", "-f", dir + "/tool.sql", "-s",
                     dir + "/sys", "-w", dir + "/work");
        List<String> expected = Files.readAllLines(new File(dir + "/tool.sql").toPath());
        Check.isTrue(expected.stream().anyMatch(l -> l.startsWith("INSERT INTO \"APP\"")), "the workload's inserts");
        sameLines(dir + "/tool.sql", dir + "/jni.sql", "redo statements");
        Check.equal(tableTotals(Programs.run("QEV_LOGALYZE", "-d", "SAMPLE", "-V", "0", "-s", dir + "/sys",
                                                 "-w", dir + "/work")),
                    statementTotals(dir + "/jni.sql"), "the analysis's operations per table and logalyze's summary");
    }

    /**
     * Updates, inserts and deletes per table ("APP.ORDERS" -> "16 23 1") from the table section of
     * logalyze's summary.
     */
    static java.util.Map<String, String> tableTotals(List<String> summary) {
        java.util.Map<String, String> totals = new java.util.TreeMap<>();
        int at = summary.indexOf("Totals:");
        int start = at;
        while (start > 0 && !summary.get(start - 1).startsWith("Table ")) start--;
        Check.isTrue(start > 0 && at > start, "the summary's table section: " + summary);
        String underline = summary.get(start);
        int[] ends = new int[4];
        for (int i = 0, from = 0; i < 4; i++) ends[i] = from = underline.indexOf(' ', from) + 1;
        for (String line : summary.subList(start + 1, at)) {
            String name = line.substring(0, ends[0]).trim();
            StringBuilder counts = new StringBuilder();
            for (int i = 1; i < 4; i++) {
                String cell = line.substring(ends[i - 1], Math.min(ends[i], line.length())).trim();
                counts.append(i > 1 ? " " : "").append(cell.isEmpty() ? "0" : cell);
            }
            totals.put(name, counts.toString());
        }
        return totals;
    }

    /** The same counts from the statements of a redo script. */
    static java.util.Map<String, String> statementTotals(String file) throws Exception {
        java.util.Map<String, int[]> counts = new java.util.TreeMap<>();
        java.util.regex.Pattern statement =
            java.util.regex.Pattern.compile("^(UPDATE|INSERT INTO|DELETE FROM) \"([^\"]+)\"\\.\"([^\"]+)\"");
        for (String line : Files.readAllLines(new File(file).toPath())) {
            java.util.regex.Matcher m = statement.matcher(line);
            if (!m.find()) continue;
            int kind = m.group(1).startsWith("U") ? 0 : m.group(1).startsWith("I") ? 1 : 2;
            counts.computeIfAbsent(m.group(2) + "." + m.group(3), k -> new int[3])[kind]++;
        }
        java.util.Map<String, String> totals = new java.util.TreeMap<>();
        counts.forEach((name, c) -> totals.put(name, c[0] + " " + c[1] + " " + c[2]));
        return totals;
    }

    /** Runs an analysis whose listener starts other work on a second thread at the first line. */
    static Throwable analyseWithSecondThread(Options o, Runnable other) throws Exception {
        Collector collector = new Collector();
        collector.atFirstLine = () -> {
            Thread t = new Thread(other);
            t.start();
            try {
                t.join();
            } catch (InterruptedException e) {
                throw new IllegalStateException(e);
            }
        };
        long proxy = UIDirectorUtility.addProxyListener(collector);
        CLIConnection c = connected();
        try {
            c.setCurrent();
            analyse(o);
            return null;
        } catch (Exception e) {
            return e;
        } finally {
            UIDirectorUtility.removeProxyListener(proxy);
            c.term();
        }
    }

    public static void testCancelFromAnotherThreadEndsTheCallWithItsMessage() throws Exception {
        String dir = tmp("cancel");
        Throwable cancelled = analyseWithSecondThread(redoInto(dir + "/cancelled.sql"), LogAnalyzer::cancel);
        Check.isTrue(cancelled != null && cancelled.getClass() == Exception.class, "cancelled call raises");
        Check.isTrue(cancelled.getMessage().startsWith("QEV0995E "), cancelled.getMessage());
        Check.isTrue(!new File(dir + "/cancelled.sql").exists(), "a cancelled analysis puts no script in place");
        // The flag is clear again: the next analysis runs whole.
        collect(redoInto(dir + "/whole.sql"));
        Programs.run("QEV_LOGALYZE", "-d", "SAMPLE", "-Q", "-V", "4", "-q", "r", "-f", dir + "/tool.sql", "-s",
                     dir + "/sys", "-w", dir + "/work");
        sameLines(dir + "/tool.sql", dir + "/whole.sql", "the next call is whole");
        // A cancel while nothing runs changes nothing.
        LogAnalyzer.cancel();
        collect(redoInto(dir + "/after.sql"));
        sameLines(dir + "/tool.sql", dir + "/after.sql", "cancel when idle");
    }

    public static void testSecondCallIsRefusedWhileOneRuns() throws Exception {
        String dir = tmp("busy");
        AtomicReference<Throwable> second = new AtomicReference<>();
        Throwable first = analyseWithSecondThread(redoInto(dir + "/first.sql"), () -> {
            try {
                analyse(redoInto(dir + "/second.sql"));
            } catch (Throwable e) {
                second.set(e);
            }
        });
        Check.equal(null, first, "the running analysis goes on");
        Check.isTrue(second.get() != null && second.get().getClass() == Exception.class, "second call refused");
        Check.equal("Log Analysis is already running", second.get().getMessage(), "message");
        Check.isTrue(!new File(dir + "/second.sql").exists(), "the refused call wrote nothing");
        Programs.run("QEV_LOGALYZE", "-d", "SAMPLE", "-Q", "-V", "4", "-q", "r", "-f", dir + "/tool.sql", "-s",
                     dir + "/sys", "-w", dir + "/work");
        sameLines(dir + "/tool.sql", dir + "/first.sql", "the first call is whole");
    }

    public static void testWithoutConnectionNothingIsClaimed() throws Exception {
        Exception e = Check.raisesExactly(Exception.class, () -> analyse(new Options()), "no connection");
        Check.isTrue(e.getMessage().startsWith("QEV0158E "), e.getMessage());
        // The busy marker was given back: a call on a connection runs.
        collect(new Options());
    }

    static String describe(MiniLog m) {
        return m.database + " " + m.nodegroup + " " + m.tablespace + " " + m.owner + "." + m.table + " tid=" + m.tid
            + " fid=" + m.fid + " tx=" + m.transactions + " i=" + m.inserts + " u=" + m.updates + " d=" + m.deletes;
    }

    public static void testMinilogCatalogCountsAndSQL() throws Exception {
        // Where the bridge keeps the instance's stores.
        String data = TestKit.installDir() + "/data/" + System.getenv("DB2INSTANCE");
        String minilogs = data + "/minilogs", sys = data + "/sysstorage";
        String dir = tmp("minilog");
        Programs.run("QEV_MLOGMGR", "-d", "SAMPLE", "-S", "-m", minilogs, "-s", sys, "-w", dir + "/work");
        CLIConnection c = connected();
        try {
            List<MiniLog> all = new ArrayList<>();
            c.setCurrent();
            MiniLogSet.loadCatalog(null, null, -1, null, null, -1, 0, 0, all);
            Check.equal(0L, c.getCurrent(), "detached");
            List<String> got = new ArrayList<>();
            for (MiniLog m : all) got.add(describe(m));
            Check.isTrue(got.stream().anyMatch(l -> l.contains(" APP.ORDERS ")), "ORDERS has a minilog: " + got);

            List<MiniLog> orders = new ArrayList<>();
            c.setCurrent();
            MiniLogSet.loadCatalog(null, null, -1, "APP", "ORDERS", -1, 0, 0, orders);
            Check.equal(1, orders.size(), "one table selected");
            MiniLog o = orders.get(0);
            Check.equal("SAMPLE", o.database, "database");
            // A period that starts inside the coverage and ends after it is not covered.
            List<MiniLog> none = new ArrayList<>();
            c.setCurrent();
            MiniLogSet.loadCatalog(null, null, -1, "APP", "ORDERS", -1, o.beginOfCoverage + 1, o.endOfCoverage + 1,
                                   none);
            Check.equal(0, none.size(), "period not covered");

            c.setCurrent();
            int count = MiniLogSet.getOperationCount(null, null, -1, "APP", "ORDERS", -1, 0, Integer.MAX_VALUE);
            Check.equal(o.inserts + o.updates + o.deletes, count, "operations of ORDERS");
            c.setCurrent();
            Check.equal(0, MiniLogSet.getOperationCount(null, null, -1, "APP", "ORDERS", -1, 0, 1), "before the log");

            c.setCurrent();
            MiniLogSet.generateSQL(null, null, "APP", "ORDERS", 0, 0, dir + "/jni-redo.sql", false, 1);
            Programs.run("QEV_MLOGMGR", "-d", "SAMPLE", "-q", "r", "-o", "APP", "-n", "ORDERS", "-f",
                         dir + "/tool-redo.sql", "-m", minilogs, "-s", sys, "-w", dir + "/work");
            sameLines(dir + "/tool-redo.sql", dir + "/jni-redo.sql", "redo of the minilog");
            Check.equal(0L, c.getCurrent(), "detached after SQL");
        } finally {
            c.term();
        }
        Exception e = Check.raisesExactly(Exception.class, () -> MiniLogSet.getOperationCount(null, null, -1, null,
                                                                                             null, -1, 0, 0),
                                          "no connection");
        Check.isTrue(e.getMessage().startsWith("QEV0158E "), e.getMessage());
    }

    /** Fails at the first line where the files differ (the whole files are too long to show). */
    static void sameLines(String expectedFile, String actualFile, String what) throws Exception {
        List<String> expected = Files.readAllLines(new File(expectedFile).toPath());
        List<String> actual = Files.readAllLines(new File(actualFile).toPath());
        for (int i = 0; i < Math.min(expected.size(), actual.size()); ++i)
            Check.equal(expected.get(i), actual.get(i), what + ", line " + (i + 1));
        Check.equal(expected.size(), actual.size(), what + ", line count");
    }

    static String tmp(String name) throws Exception {
        return Files.createTempDirectory("qev" + name).toString();
    }
}

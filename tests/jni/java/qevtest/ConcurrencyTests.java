package qevtest;

import com.dulvaren.db2.CLIConnection;
import com.dulvaren.db2.DB2Info;
import com.dulvaren.db2.LogAnalyzer;
import com.dulvaren.db2.MiniLog;
import com.dulvaren.db2.MiniLogSet;
import java.io.File;
import java.nio.file.Files;
import java.sql.SQLException;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicReference;

/**
 * Natives on four Java threads at once, each thread on its own connection.
 * Each case runs in a VM of its own (the bridge starts uninitialised there),
 * with tracing on: a crash, abort or hang fails the run.
 */
public final class ConcurrencyTests {
    private ConcurrencyTests() {}

    static final int THREADS = 4;

    interface Round {
        void run(int thread, int round) throws Exception;
    }

    /** Runs the rounds on THREADS threads at once; fails with the first failure of any of them. */
    static void onThreads(int rounds, Round body) throws Exception {
        AtomicReference<Throwable> failure = new AtomicReference<>();
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < THREADS; ++t) {
            final int thread = t;
            threads.add(new Thread(() -> {
                try {
                    for (int round = 0; round < rounds && failure.get() == null; ++round) body.run(thread, round);
                } catch (Throwable e) {
                    failure.compareAndSet(null, e);
                }
            }));
        }
        for (Thread t : threads) t.start();
        for (Thread t : threads) t.join();
        if (failure.get() != null) throw new AssertionError("a thread failed", failure.get());
    }

    /** The first natives of the VM: every thread initialises the bridge at once. */
    static void initOnEveryThread() throws Exception {
        onThreads(1, (thread, round) -> Check.isTrue(DB2Info.init(TestKit.installDir()), "init"));
    }

    /** Connections made, used and ended on four threads: names are upper-cased, errors are formatted. */
    public static void testConnectionsOnFourThreads() throws Exception {
        initOnEveryThread();
        onThreads(150, (thread, round) -> {
            CLIConnection c = new CLIConnection("sample", (short) 0, null, null);
            try {
                Check.equal("SAMPLE", c.getDatabaseAlias(), "alias");
                c.connect();
                Check.equal("SAMPLE", c.getDatabase(), "database");
                SQLException e = Check.raises(SQLException.class, () -> c.getConfigInteger((short) 9999),
                                              "unknown token");
                Check.isTrue(e.getMessage().startsWith("QEV0348E ") && e.getMessage().contains("SQL5130N"),
                             "message: " + e.getMessage());
                c.disconnect();
            } finally {
                c.term();
            }
        });
    }

    /** Natives and lines written in pieces trace on four threads: every line reaches the trace whole. */
    public static void testTracingOnFourThreads() throws Exception {
        String trace = System.getenv("REGISTRATOR_FILE");
        Check.isTrue(trace != null && new File(trace).isFile(), "tracing is on: " + trace);
        initOnEveryThread();
        onThreads(200, (thread, round) -> {
            CLIConnection c = new CLIConnection("SAMPLE", (short) 0, null, null);
            try {
                c.attach();
                TestKit.trace(new String[] {"concurrency thread " + thread, " round " + round, " end\n"});
                c.detach();
            } finally {
                c.term();
            }
        });
        int[] rounds = new int[THREADS];
        for (String line : Files.readAllLines(new File(trace).toPath())) {
            int at = line.indexOf("concurrency thread ");
            if (at < 0) continue;
            String[] words = line.trim().split(" ");
            Check.isTrue(words.length == 6 && words[3].equals("round") && words[5].equals("end"), "whole line: " + line);
            int thread = Integer.parseInt(words[2]);
            Check.equal(rounds[thread]++, Integer.parseInt(words[4]), "thread " + thread + "'s rounds in order");
        }
        for (int t = 0; t < THREADS; ++t) Check.equal(200, rounds[t], "lines of thread " + t);
    }

    /**
     * Log analyses and minilog natives on four connections at once: one analysis
     * runs at a time and the others are refused; none waits on another's DB2 calls.
     */
    public static void testAnalysisAndMinilogsOnFourThreads() throws Exception {
        initOnEveryThread();
        onThreads(100, (thread, round) -> {
            CLIConnection c = new CLIConnection("SAMPLE", (short) 0, null, null);
            try {
                c.connect();
                c.setCurrent();
                if ((thread + round) % 2 == 0) {
                    try {
                        LogAnalyzer.callLogAnalysis(null, 0, 0, null, null, null, "APP", "ORDERS", null, false,
                                                    false, false, null, null, false, false, false, 1, null, null,
                                                    null, false, -1, -1, false, false, null, null, true);
                    } catch (Exception e) {
                        Check.equal("Log Analysis is already running", e.getMessage(), "refused");
                    }
                } else {
                    List<MiniLog> found = new ArrayList<>();
                    MiniLogSet.loadCatalog(null, null, -1, "APP", "ORDERS", -1, 0, 0, found);
                    c.setCurrent();
                    Check.equal(0, MiniLogSet.getOperationCount(null, null, -1, "APP", "ORDERS", -1, 0,
                                                                Integer.MAX_VALUE), "no minilogs made");
                    Check.equal(0L, c.getCurrent(), "detached");
                }
            } finally {
                c.term();
            }
        });
    }
}

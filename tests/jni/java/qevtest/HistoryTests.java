package qevtest;

import com.dulvaren.db2.CLIConnection;
import com.dulvaren.db2.HistoryFile;
import java.sql.SQLException;
import java.sql.SQLWarning;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/** The recovery history of the sample database through HistoryFile.loadEntries. */
public final class HistoryTests {
    static {
        TestKit.initBridge();
    }

    private static final short LIST_HISTORY = 0, LIST_BACKUP = 1;
    private static final String[] SPACES = {"SYSCATSPACE", "USERSPACE1", "DMSSPACE1"};

    /** The entries of one scan on a fresh connection to the database. */
    private static List<Object> load(String db, short action, char operation, String time, String object)
        throws Exception {
        CLIConnection c = new CLIConnection(db, (short) 0, null, null);
        try {
            c.connect();
            c.setCurrent();
            List<Object> out = new ArrayList<>();
            HistoryFile.loadEntries(action, (byte) operation, time, object, out);
            Check.equal(0L, c.getCurrent(), "connection detached");
            return out;
        } finally {
            c.term();
        }
    }

    private static String ops(List<Object> entries) {
        StringBuilder b = new StringBuilder();
        for (Object o : entries) b.append(((HistoryFile.Entry) o).operation);
        return b.toString();
    }

    public static void testEveryEntryOfTheSampleHistory() throws Exception {
        String home = System.getenv("HOME");
        List<Object> out = load("SAMPLE", LIST_HISTORY, (char) 0, null, null);
        Check.equal("BBBBBXXX", ops(out), "operations in history order");
        HistoryFile.Entry full = (HistoryFile.Entry) out.get(0);
        Check.equal("SAMPLE", full.alias, "alias");
        Check.equal("20040301120000001", full.objectPart, "object part");
        Check.equal("20040301121500", full.endTime, "end time");
        Check.equal("S0000000.LOG", full.firstLog, "first log");
        Check.equal("S0000000.LOG", full.lastLog, "last log");
        Check.equal("20040301120000", full.id, "backup id");
        Check.equal(home + "/backups", full.location, "location");
        Check.equal("000000000000", full.lastLsn, "last LSN");
        Check.equal(null, full.event, "successful event");
        Check.equal(Arrays.asList(SPACES), full.tablespaces, "table spaces");
        Check.equal("DFAD", "" + full.object + full.opType + full.status + full.deviceType, "codes");
        Check.equal(home + "/backups2", ((HistoryFile.Entry) out.get(1)).location, "second session");
        HistoryFile.Entry tsm = (HistoryFile.Entry) out.get(3);
        Check.equal('A', tsm.deviceType, "TSM device");
        Check.equal(null, tsm.location, "no location: null");
        HistoryFile.Entry log = (HistoryFile.Entry) out.get(5);
        Check.equal("S0000000.LOG", log.firstLog, "archived log");
        Check.equal(0, log.tablespaces.size(), "no table spaces");
    }

    public static void testBackupImagesWithTheirSessions() throws Exception {
        String home = System.getenv("HOME");
        List<Object> out = load("SAMPLE", LIST_BACKUP, 'B', null, null);
        List<String> got = new ArrayList<>();
        for (Object o : out) {
            HistoryFile.BackupImage b = (HistoryFile.BackupImage) o;
            got.add(b.objectPart + " " + b.deviceType + b.opType + " " + b.locations);
        }
        Check.equal(List.of("20040301120000001 DF [" + home + "/backups, " + home + "/backups2]",
                            "20040302113000001 DN [" + home + "/backups]",
                            "20040302130000001 AN [null]",
                            "20040303090000001 OI [/opt/vendor/lib/libbackup.so]"),
                    got, "images, further sessions as locations");
        HistoryFile.BackupImage first = (HistoryFile.BackupImage) out.get(0);
        Check.equal("db2inst1|SAMPLE|0|0|D|A", first.instance + "|" + first.alias + "|" + first.catalogPartition
                        + "|" + first.currentPartition + "|" + first.object + "|" + first.status, "image fields");
        Check.equal(Arrays.asList(SPACES), first.tablespaces, "image table spaces");
    }

    public static void testSelectionsOfBackupsRestoresAndFailures() throws Exception {
        TestKit.createDatabase("HISTDB");
        String[] three = {"TS1", "TS2", "TS3"};
        for (int s = 1; s <= 3; ++s)
            TestKit.addHistory("HISTDB", "BDFAD", "20040310100000", s, "/b/s" + s, three, 0, 0);
        TestKit.addHistory("HISTDB", "BPFAD", "20040310110000", 1, "/b/ts", new String[] {"TS2"}, 0, 0);
        TestKit.addHistory("HISTDB", "BDFAD", "20040310120000", 1, "/b/failed", three, -2062, 0);
        TestKit.addHistory("HISTDB", "RDFAD", "20040310130000", 1, "/b/s1", three, 0, 0);

        List<Object> images = load("HISTDB", LIST_BACKUP, 'B', null, null);
        Check.equal(1, images.size(), "database backups only, the failed one skipped");
        HistoryFile.BackupImage b = (HistoryFile.BackupImage) images.get(0);
        Check.equal(List.of("/b/s1", "/b/s2", "/b/s3"), b.locations, "three sessions, one image");
        Check.equal(List.of("TS1", "TS2", "TS3"), b.tablespaces, "three table spaces");

        List<Object> named = load("HISTDB", LIST_BACKUP, 'B', null, "TS2");
        Check.equal(2, named.size(), "with an object name table-space backups come too");
        Check.equal('P', ((HistoryFile.BackupImage) named.get(1)).object, "table-space backup");

        Check.equal("R", ops(load("HISTDB", LIST_HISTORY, 'R', null, null)), "restores only");
        List<Object> all = load("HISTDB", LIST_HISTORY, (char) 0, null, null);
        Check.equal("BBBBBR", ops(all), "every entry");
        SQLException failed = ((HistoryFile.Entry) all.get(4)).event;
        Check.isTrue(failed != null && failed.getErrorCode() == -2062, "failed backup's event: " + failed);
        Check.equal(0, load("HISTDB", LIST_HISTORY, (char) 0, "20991231000000", null).size(), "no rows");
    }

    private static long closes() {
        return Arrays.stream(TestKit.journal()).filter(l -> l.startsWith("db2HistoryCloseScan|")).count();
    }

    public static void testScanIsClosedOnEveryPath() throws Exception {
        TestKit.createDatabase("ERRDB");
        TestKit.addHistory("ERRDB", "BDFAD", "20040311100000", 1, "/e/1", null, 0, 0);
        TestKit.clearJournal();
        Check.raises(UnsupportedOperationException.class,
            () -> {
                CLIConnection c = new CLIConnection("ERRDB", (short) 0, null, null);
                try {
                    c.connect();
                    c.setCurrent();
                    HistoryFile.loadEntries(LIST_HISTORY, (byte) 0, null, null, List.of());
                } finally {
                    c.term();
                }
            }, "a callback that throws");
        Check.equal(1L, closes(), "closed after the callback threw");
        TestKit.addHistory("ERRDB", "BDFAD", "20040311110000", 1, "/e/2", null, 0, 1008);
        SQLWarning w = Check.raises(SQLWarning.class, () -> load("ERRDB", LIST_HISTORY, (char) 0, null, null),
                                    "fetch warning");
        Check.equal(1008, w.getErrorCode(), "warning code");
        Check.equal(2L, closes(), "closed after a fetch warning");
        TestKit.addHistory("ERRDB", "BDFAD", "20040311120000", 1, "/e/3", null, 0, -1036);
        SQLException e = Check.raises(SQLException.class, () -> load("ERRDB", LIST_HISTORY, (char) 0, "20040311120000", null),
                                      "fetch error");
        Check.equal(-1036, e.getErrorCode(), "error code");
        Check.equal(3L, closes(), "closed after a fetch error");
        load("ERRDB", LIST_HISTORY, (char) 0, "20991231000000", null);
        Check.equal(4L, closes(), "closed after an empty scan");
        TestKit.arrange("db2HistoryOpenScan", LIST_HISTORY, 1601, 1);
        SQLWarning open = Check.raises(SQLWarning.class, () -> load("ERRDB", LIST_HISTORY, (char) 0, null, null),
                                       "open warning");
        Check.equal(1601, open.getErrorCode(), "open warning code");
        Check.equal(5L, closes(), "closed after a warning of the open");
    }
}

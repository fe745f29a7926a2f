package qevtest;

import com.dulvaren.db2.Backup;
import com.dulvaren.db2.BackupMediaHeader;
import com.dulvaren.db2.CLIConnection;
import java.io.File;
import java.sql.SQLException;
import java.time.LocalDateTime;
import java.time.ZoneId;
import java.util.ArrayList;
import java.util.List;

/** Backup and the media headers of the sample's backup images. */
public final class BackupTests {
    static {
        TestKit.initBridge();
    }

    static long localSeconds(String yyyymmddhhmmss) {
        LocalDateTime t = LocalDateTime.of(Integer.parseInt(yyyymmddhhmmss.substring(0, 4)),
            Integer.parseInt(yyyymmddhhmmss.substring(4, 6)), Integer.parseInt(yyyymmddhhmmss.substring(6, 8)),
            Integer.parseInt(yyyymmddhhmmss.substring(8, 10)), Integer.parseInt(yyyymmddhhmmss.substring(10, 12)),
            Integer.parseInt(yyyymmddhhmmss.substring(12, 14)));
        return t.atZone(ZoneId.systemDefault()).toEpochSecond();
    }

    static String describe(BackupMediaHeader h) {
        return String.join("|", h.instance, h.database, "" + h.platform, "" + h.node, "" + h.catalogNode,
            h.timestamp, "" + h.sessions, "" + h.mode, "" + h.granularity, "" + h.type, "" + h.bufferSize,
            "" + h.size, "" + h.releaseId, Long.toHexString(h.databaseSeed), "" + h.authentication, h.codepage, h.locale,
            "" + h.statusFlags, "" + h.catalogIncluded, "" + h.compressed, h.logPath, Long.toHexString(h.logId));
    }

    public static void testMediaHeaderOfEachSampleBackup() throws Exception {
        String home = System.getenv("HOME");
        String logPath = home + "/db2inst1/NODE0000/SQL00001/SQLOGDIR/";
        Object[][] images = {
            // time, locations, expected header
            {"20040301120000", List.of(home + "/backups", home + "/backups2"),
             "db2inst1|SAMPLE|30|0|0|20040301120000|2|0|0|0|131072|0|%R|5eed0001|0|UTF-8|US|0|true|false|" + logPath
                 + "|40439d80"},
            {"20040302113000", List.of(home + "/backups"),
             "db2inst1|SAMPLE|30|0|0|20040302113000|1|1|0|0|131072|0|%R|5eed0001|0|UTF-8|US|0|true|false|" + logPath
                 + "|40439d80"},
        };
        CLIConnection c = new CLIConnection("SAMPLE", (short) 0, null, null);
        try {
            for (Object[] image : images) {
                String time = (String) image[0];
                @SuppressWarnings("unchecked") List<String> locations = (List<String>) image[1];
                c.setCurrent();
                BackupMediaHeader h = BackupMediaHeader.read("db2inst1", "SAMPLE", (short) 0, (short) 0, (byte) 0,
                                                             (int) localSeconds(time), (byte) 'D', locations);
                Check.equal(0L, c.getCurrent(), "detached");
                String expected = ((String) image[2]).replace("%R", "" + h.releaseId);
                Check.equal(expected, describe(h), "header of " + time);
                Check.isTrue(h.releaseId > 0, "release of " + time);
                String[] paths = TestKit.backupImagePaths(locations, "db2inst1", "SAMPLE", (short) 0, (short) 0, 0,
                                                          localSeconds(time), 'D');
                Check.equal(locations.size(), paths.length, "one path per session");
                for (String p : paths) Check.isTrue(new File(p).isFile(), "session file " + p);
            }
            c.setCurrent();
            Exception missing = Check.raisesExactly(Exception.class,
                () -> BackupMediaHeader.read("db2inst1", "SAMPLE", (short) 0, (short) 0, (byte) 0,
                                             (int) localSeconds("20040301120001"), (byte) 'D', List.of(home + "/backups")),
                "no image at that time");
            Check.isTrue(missing.getMessage().startsWith("QEV0"), missing.getMessage());
            Check.equal(0L, c.getCurrent(), "detached after the error");
        } finally {
            c.term();
        }
    }

    public static void testSessionPaths() {
        long t = localSeconds("20050102030405");
        List<String> two = List.of("/bk", "/bk2");
        Object[][] cases = {
            {two, (short) 0, (short) 0, 0, 'D',
             "[/bk/SAMPLE.0.db2inst1.NODE0000.CATN0000.20050102030405.001, "
                 + "/bk2/SAMPLE.0.db2inst1.NODE0000.CATN0000.20050102030405.002]"},
            {List.of("/bk"), (short) 3, (short) 12, 3, 'T', "[/bk/SAMPLE.3.db2inst1.NODE0003.CATN0012.20050102030405.001]"},
            {two, (short) 0, (short) 0, 0, 'A', "[/bk, /bk2]"},
            {List.of(), (short) 0, (short) 0, 0, 'D', "[]"},
        };
        for (Object[] k : cases) {
            @SuppressWarnings("unchecked") List<String> locations = (List<String>) k[0];
            String[] paths = TestKit.backupImagePaths(locations, "db2inst1", "SAMPLE", (Short) k[1], (Short) k[2],
                                                      (Integer) k[3], t, (Character) k[4]);
            Check.equal(k[5], java.util.Arrays.toString(paths), "paths " + k[4] + " " + k[3]);
        }
    }

    private static List<String> list(String... items) { return new ArrayList<>(List.of(items)); }

    public static void testBackupThroughTheJournal() throws Exception {
        CLIConnection c = new CLIConnection("SAMPLE", (short) 0, "alice", "secret");
        try {
            TestKit.clearJournal();
            c.setCurrent();
            Backup.callBackup(2, 1024, 1, true, 0, list("USERSPACE1", "A_VERY_LONG_TABLESPACE_NAME"), (byte) 'L', 9,
                              list("/bk1", "/bk2"), "opts".getBytes(), 0);
            Check.equal(0L, c.getCurrent(), "detached");
            c.setCurrent();
            Backup.callBackup(1, 4096, 2, false, 3, list(), (byte) 'A', 3, null, null, 1);
            c.setCurrent();
            Backup.callBackup(1, 4096, 1, true, 0, list(), (byte) 'O', 2, list("x", "/opt/vendor/libvend.so"), null, 0);
            c.setCurrent();
            Backup.callBackup(1, 4096, 1, false, 0, list(), (byte) 'S', 2, list("srv:/a", "srv:/b"), null, 0);
            Check.equal(List.of(
                "sqlubkp|SAMPLE|buffer=1024 mode=1 type=0 action=0 buffers=2 tablespaces=USERSPACE1,A_VERY_LONG_TABLES"
                    + " media=L:2:/bk1;/bk2 user=alice password=(given) vendor=4:opts parallelism=1",
                "sqlubkp|SAMPLE|buffer=4096 mode=0 type=3 action=1 buffers=1 tablespaces=all media=A:3 user=alice"
                    + " password=(given) vendor=0:(null) parallelism=2",
                "sqlubkp|SAMPLE|buffer=4096 mode=1 type=0 action=0 buffers=1 tablespaces=all"
                    + " media=O:2:/opt/vendor/libvend.so user=alice password=(given) vendor=0:(null) parallelism=1",
                "sqlubkp|SAMPLE|buffer=4096 mode=0 type=0 action=0 buffers=1 tablespaces=all media=S:2:srv:/a;srv:/b"
                    + " user=alice password=(given) vendor=0:(null) parallelism=1"),
                List.of(TestKit.journal()), "journal");

            TestKit.clearJournal();
            c.setCurrent();
            Check.raises(IllegalArgumentException.class,
                () -> Backup.callBackup(1, 4096, 1, true, 0, list(), (byte) 'O', 1, list("only"), null, 0),
                "vendor media without its library");
            c.setCurrent();
            Check.raises(IllegalArgumentException.class,
                () -> Backup.callBackup(1, 4096, 1, true, 0, list(), (byte) 'S', 3, list("srv:/a"), null, 0),
                "more sessions than locations");
            Check.equal(0, TestKit.journal().length, "refused lists reach no backup");
            TestKit.arrange("sqlubkp", 0, -2062, 1);
            c.setCurrent();
            SQLException e = Check.raises(SQLException.class,
                () -> Backup.callBackup(1, 4096, 1, false, 0, list(), (byte) 'L', 1, list("/bk"), null, 0),
                "arranged error");
            Check.equal(-2062, e.getErrorCode(), "SQLCODE");
            Check.equal(0L, c.getCurrent(), "detached after the error");
        } finally {
            c.term();
        }
    }
}

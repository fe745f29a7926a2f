package qevtest;

import com.dulvaren.db2.CLIConnection;
import com.dulvaren.db2.DB2Info;
import java.sql.SQLException;
import java.util.Arrays;
import java.util.List;

/** DB2Info: the administration node's system name, tables in backup images, deactivation. */
public final class InstallationTests {
    static {
        TestKit.initBridge();
    }

    private static void expectNoName(String message, String what) {
        Exception e = Check.raisesExactly(Exception.class, DB2Info::getDB2SystemName, what);
        Check.equal(message, e.getMessage(), what);
        Check.equal(0L, TestKit.currentContext(), what + ": shared context released");
    }

    public static void testSystemNameOfTheAdminDirectory() throws Exception {
        TestKit.clearAdminNodes();
        expectNoName("Admin node directory is empty.", "empty directory");
        TestKit.catalogAdminNode("REMADM", 3, "remotesys", "remote.example.com");
        expectNoName("Local admin node not found.", "no local entry");
        TestKit.catalogAdminNode("LOCADM", 6, "dbhost01", "");
        TestKit.catalogAdminNode("LOCADM2", 6, "second", "");
        Check.equal("dbhost01", DB2Info.getDB2SystemName(), "first local entry, blanks cut");
        Check.equal(0L, TestKit.currentContext(), "shared context released");
        TestKit.clearAdminNodes();
        TestKit.catalogAdminNode("BLANK", 6, "", "");
        TestKit.catalogAdminNode("LATER", 6, "later", "");
        expectNoName("Local admin node not found.", "the first local entry ends the search, blank or not");
    }

    public static void testTableInBackupImages() throws Exception {
        CLIConnection c = new CLIConnection("SAMPLE", (short) 0, null, null);
        try {
            c.connect();
            String[] times = {"2004-03-01-12.00.00", "2004-03-02-11.30.00", "2004-03-01-12.00.01", "not a time"};
            Object[][] cases = {
                // TID, FID, expected per time
                {2, 4, new boolean[] {true, true, false, false}},   // DEPARTMENT, SMS
                {3, 33, new boolean[] {true, true, false, false}},  // ORDERLOG, DMS
                {2, 99, new boolean[] {false, false, false, false}},
            };
            for (Object[] k : cases) {
                c.setCurrent();
                boolean[] found = DB2Info.isTableInBackupImages(times, (Integer) k[0], (Integer) k[1]);
                Check.equal(Arrays.toString((boolean[]) k[2]), Arrays.toString(found), "table " + k[0] + "/" + k[1]);
                Check.equal(0L, c.getCurrent(), "connection detached");
            }
            c.setCurrent();
            Check.equal(0, DB2Info.isTableInBackupImages(new String[0], 2, 4).length, "no times: empty array");
            Exception none = Check.raisesExactly(Exception.class,
                () -> DB2Info.isTableInBackupImages(times, 2, 4), "no current connection");
            Check.isTrue(none.getMessage().startsWith("QEV0158E "), none.getMessage());
        } finally {
            c.term();
        }
    }

    public static void testDeactivateDatabaseThroughTheJournal() throws Exception {
        CLIConnection c = new CLIConnection("SAMPLE", (short) 0, null, null);
        try {
            TestKit.clearJournal();
            c.setCurrent();
            Check.isTrue(DB2Info.deactivateDatabase("sample", null, null), "deactivated");
            Check.equal(0L, c.getCurrent(), "detached");
            c.setCurrent();
            Check.isTrue(DB2Info.deactivateDatabase("SAMPLE", "alice", "secret"), "with user");
            Check.equal(List.of("sqle_deactivate_db|SAMPLE|alias=SAMPLE user=(none) password=(none)",
                                "sqle_deactivate_db|SAMPLE|alias=SAMPLE user=alice password=(given)"),
                        List.of(TestKit.journal()), "journal");
            TestKit.arrange("sqle_deactivate_db", 0, -1495, 1);
            c.setCurrent();
            SQLException e = Check.raises(SQLException.class,
                () -> DB2Info.deactivateDatabase("SAMPLE", null, null), "arranged error");
            Check.equal(-1495, e.getErrorCode(), "SQLCODE");
            TestKit.arrange("sqle_deactivate_db", 0, 1497, 1);
            c.setCurrent();
            Check.raises(java.sql.SQLWarning.class,
                () -> DB2Info.deactivateDatabase("SAMPLE", null, null), "arranged warning");
            c.setCurrent();
            Check.raises(SQLException.class, () -> DB2Info.deactivateDatabase("NOSUCH", null, null), "unknown alias");
        } finally {
            c.term();
        }
    }
}

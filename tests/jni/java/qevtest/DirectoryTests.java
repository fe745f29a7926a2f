package qevtest;

import com.dulvaren.db2.DatabaseDirectoryEntry;
import com.dulvaren.db2.NodeDirectoryEntry;
import java.util.ArrayList;
import java.util.List;

/** Database and node directory entries as the stand-in holds them. */
public final class DirectoryTests {
    static {
        TestKit.initBridge();
    }

    private static String describe(DatabaseDirectoryEntry e) {
        return e.alias + "|" + e.name + "|" + e.drive + "|" + e.directory + "|" + e.comment + "|" + e.type + "|"
            + e.node + "|" + e.release + "|" + e.catalogNodeNumber + "|" + e.nodeNumber;
    }

    public static void testSystemDatabaseDirectory() throws Exception {
        String home = System.getenv("HOME");
        List<DatabaseDirectoryEntry> out = new ArrayList<>();
        DatabaseDirectoryEntry.loadDatabases("", out);
        List<String> got = new ArrayList<>();
        for (DatabaseDirectoryEntry e : out) got.add(describe(e));
        Check.equal(List.of("SAMPLE|SAMPLE|" + home + "||(none)|0||DB2/LINUX|0|0",
                            "RSAMPLE|SAMPLE|||(none)|1|SRVNODE|DB2/LINUX|0|0"),
                    got, "system directory, fields trimmed, blank ones left as constructed");
        Check.equal(0L, TestKit.currentContext(), "shared context released");
        out.clear();
        DatabaseDirectoryEntry.loadDatabases(null, out);
        Check.equal(2, out.size(), "null path: the system directory");
    }

    public static void testLocalDatabaseDirectory() throws Exception {
        String home = System.getenv("HOME");
        List<DatabaseDirectoryEntry> out = new ArrayList<>();
        DatabaseDirectoryEntry.loadDatabases(home, out);
        Check.equal(1, out.size(), "local entries");
        Check.equal("SAMPLE|SAMPLE|" + home + "|SQL00001|(none)|2||DB2/LINUX|0|0", describe(out.get(0)),
                    "local entry");
        out.clear();
        DatabaseDirectoryEntry.loadDatabases(home + "/nowhere", out);
        Check.equal(0, out.size(), "no local directory there: quietly nothing");
    }

    public static void testNodeDirectory() throws Exception {
        List<NodeDirectoryEntry> out = new ArrayList<>();
        NodeDirectoryEntry.loadNodes(out);
        Check.equal(1, out.size(), "nodes");
        NodeDirectoryEntry n = out.get(0);
        Check.equal("SRVNODE|(none)|3|dbhost.example.com|50000|db2srv1",
                    n.name + "|" + n.comment + "|" + (int) n.protocol + "|" + n.host + "|" + n.service + "|"
                        + n.instance,
                    "node entry");
        Check.equal(0L, TestKit.currentContext(), "shared context released");
    }
}

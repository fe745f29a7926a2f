package qevtest;

import java.util.List;

/** Test helpers in native code: the sample instance, the journal, engine events. */
public final class TestKit {
    static {
        System.loadLibrary("qevjnitest");
    }

    private TestKit() {}

    public static native void setDbConfig(String db, int token, String type, String value);
    public static native void setDbmConfig(int token, String type, String value);
    public static native void setRegistry(String name, String value);
    public static native void setMessage(int sqlcode, int result, String text);
    public static native void arrange(String api, int action, int sqlcode, int times);
    public static native String[] journal();
    public static native void clearJournal();
    public static native void trace(String[] pieces);
    public static native void fireStatus(String text, int level) throws Exception;
    public static native void fireFormatted(String key, String parameter) throws Exception;
    public static native void fireTwice(String first, String second) throws Exception;
    public static native int firePrompt(String text, String[] choices) throws Exception;
    public static native long sharedContext();
    public static native long currentContext();
    public static native boolean contextIsLive(long context);
    public static native void attachShared() throws Exception;
    public static native void detachShared() throws Exception;
    public static native void checkError(int sqlcode, String sqlstate) throws Exception;
    public static native String mediaList(char type, int sessions, List<String> list);
    public static native String bounded(String value, int size);
    public static native String[] backupImagePaths(List<String> locations, String instance, String database,
                                                   short node, short catalogNode, int type, long time, char media);
    public static native boolean engineHandlesSignal(int sig);
    public static native void catalogAdminNode(String node, int protocol, String systemName, String host);
    public static native void clearAdminNodes();
    public static native void createDatabase(String name);
    public static native void addSampleTarget();
    public static native void setPartitions(int[] numbers);
    public static native void addHistory(String db, String codes, String start, int sequence, String location,
                                         String[] tablespaces, int sqlcode, int fetchSqlcode);

    /** Sets the bridge up as the GUI does first: DB2Info.init with the installation directory. */
    public static void initBridge() {
        try {
            com.dulvaren.db2.DB2Info.init(installDir());
        } catch (Exception e) {
            throw new ExceptionInInitializerError(e);
        }
    }

    /** The installation directory the tests give DB2Info.init. */
    public static String installDir() { return System.getenv("QEV_INSTALL_DIR"); }
}

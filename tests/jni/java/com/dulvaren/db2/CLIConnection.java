package com.dulvaren.db2;

import java.sql.SQLException;

/** The GUI's handle on one DB2 connection; owns the native connection. */
public class CLIConnection {
    static {
        System.loadLibrary("jnicore");
        if (!init()) throw new UnsatisfiedLinkError("CLIConnection.init failed");
    }

    private long peer;

    public CLIConnection(String database, short node, String user, String password) throws Exception {
        peer = n_init(database, node, user, password);
    }

    public long getPeer() { return peer; }

    /** Frees the native connection. */
    public void term() throws Exception {
        n_term();
        peer = 0;
    }

    public void setCurrent() throws Exception { n_setCurrent(); }
    public void detachFromContext() throws Exception { n_detachFromContext(); }
    public long getCurrent() { return n_getCurrent(); }

    native long n_init(String database, short node, String user, String password) throws Exception;
    native long n_getCurrent();
    native void n_setCurrent() throws Exception;
    native void n_detachFromContext() throws Exception;
    native void n_term() throws Exception;
    public native void attach() throws Exception;
    public native void detach() throws Exception;
    public native boolean isAttached() throws Exception;
    public native AttachInfo queryAttach() throws Exception;
    public native void connect() throws Exception;
    public native void disconnect() throws Exception;
    public native boolean isConnected() throws Exception;
    public native boolean isRemote() throws Exception;
    public native String getInstancePath() throws Exception;
    public native String getDatabasePath() throws Exception;
    public native String getDatabaseAlias() throws Exception;
    public native String getDatabase() throws Exception;
    public native String getUser() throws Exception;
    public native String getDefaultInstance() throws SQLException, Exception;
    public native String getRegistry(String name) throws SQLException, Exception;
    public native String getInstance() throws Exception;
    public native String getNodeName() throws Exception;
    public native short getCatalogPartitionNumber() throws Exception;
    public native short getCurrentPartitionNumber() throws Exception;
    public native boolean isCatalogPartition() throws Exception;
    public native boolean isPartitioned() throws Exception;
    public native short getPartitionCount() throws Exception;
    public native void setPartitionNumber(int node) throws Exception;
    public native int getConfigInteger(short token) throws Exception;
    public native String getConfigString(short token) throws Exception;
    public native int getInstanceConfigInteger(short token) throws Exception;
    public native String getInstanceConfigString(short token) throws Exception;
    static native boolean init();
}

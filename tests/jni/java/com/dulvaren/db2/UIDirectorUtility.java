package com.dulvaren.db2;

/** Registers Java listeners with the engine through native proxy listeners. */
public class UIDirectorUtility {
    static {
        System.loadLibrary("jnicore");
        init();
    }

    public static native long addProxyListener(JavaUIListener listener);
    public static native void removeProxyListener(long listener);
    static native void init();
}

package com.dulvaren.db2;

/** An engine event, borrowed for one listener call. */
public class JNIUIEvent {
    static {
        System.loadLibrary("jnicore");
    }

    long peer;

    JNIUIEvent(long peer) { this.peer = peer; }

    public long getPeer() { return peer; }
    public int getPromptCount() { return getPromptCount(peer); }
    public String getPrompt(int index) { return getPrompt(peer, index); }
    public String getMessage() { return getMessage(peer); }

    native int getPromptCount(long peer);
    native String getPrompt(long peer, int index);
    native String getMessage(long peer);
}

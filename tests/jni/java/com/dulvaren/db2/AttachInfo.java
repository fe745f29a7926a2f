package com.dulvaren.db2;

/** The reply of an instance attachment: message tokens and product signature. */
public class AttachInfo {
    public final byte[] tokens;
    public final String signature;

    public AttachInfo(byte[] tokens, String signature) {
        this.tokens = tokens;
        this.signature = signature;
    }
}

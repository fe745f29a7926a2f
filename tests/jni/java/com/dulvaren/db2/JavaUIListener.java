package com.dulvaren.db2;

/** Receives the engine's events; the event is valid only during the call. */
public interface JavaUIListener {
    short prompt(JNIUIEvent event);
    void status(JNIUIEvent event);
}

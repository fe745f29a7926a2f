package qevtest;

import java.util.Objects;

/** Assertions of the Java tests; a failure is an AssertionError naming what differed. */
public final class Check {
    private Check() {}

    public interface Body {
        void run() throws Throwable;
    }

    public static void equal(Object expected, Object actual, String what) {
        if (!Objects.equals(expected, actual))
            throw new AssertionError(what + ": expected <" + expected + "> but was <" + actual + ">");
    }

    public static void isTrue(boolean condition, String what) {
        if (!condition) throw new AssertionError(what);
    }

    /** Runs body and returns what it threw, which must be of the class. */
    public static <T extends Throwable> T raises(Class<T> type, Body body, String what) {
        try {
            body.run();
        } catch (Throwable t) {
            if (type.isInstance(t)) return type.cast(t);
            AssertionError e = new AssertionError(what + ": expected " + type.getName() + " but got " + t);
            e.initCause(t);
            throw e;
        }
        throw new AssertionError(what + ": expected " + type.getName() + " but nothing was thrown");
    }

    /** Exactly the class, not a subclass (java.lang.Exception, not an SQLException). */
    public static <T extends Throwable> T raisesExactly(Class<T> type, Body body, String what) {
        T t = raises(type, body, what);
        equal(type, t.getClass(), what + " (exception class)");
        return t;
    }
}

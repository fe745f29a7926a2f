package qevtest;

import com.dulvaren.db2.JNIUIEvent;
import com.dulvaren.db2.JavaUIListener;
import com.dulvaren.db2.UIDirectorUtility;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/** Engine events delivered to Java listeners through proxy listeners. */
public final class EventTests {
    static {
        TestKit.initBridge();
    }

    /** Records what it is told; prompts are answered with a fixed number. */
    static class Recorder implements JavaUIListener {
        final List<String> lines = new ArrayList<>();
        final List<JNIUIEvent> kept = new ArrayList<>();
        final List<String> choices = new ArrayList<>();
        short answer = 0;

        public short prompt(JNIUIEvent e) {
            lines.add("prompt:" + e.getMessage());
            for (int i = -1; i <= e.getPromptCount(); ++i) choices.add(i + "=" + e.getPrompt(i));
            return answer;
        }

        public void status(JNIUIEvent e) {
            Check.isTrue(e.getPeer() != 0, "peer valid during the call");
            lines.add(e.getMessage());
            kept.add(e);
        }
    }

    static class Thrower implements JavaUIListener {
        int calls = 0;

        public short prompt(JNIUIEvent e) {
            ++calls;
            throw new IllegalStateException("prompt listener failed");
        }

        public void status(JNIUIEvent e) {
            ++calls;
            throw new IllegalStateException("status listener failed");
        }
    }

    public static void testStatusEventsReachTheListener() throws Exception {
        Recorder r = new Recorder();
        long proxy = UIDirectorUtility.addProxyListener(r);
        try {
            TestKit.fireStatus("report line", 0);
            TestKit.fireFormatted("QEV0348E", "SQL0911N deadlock");
            Check.equal(List.of("report line", "Database error: SQL0911N deadlock"), r.lines, "messages");
            for (JNIUIEvent kept : r.kept) Check.equal(0L, kept.getPeer(), "a kept event no longer reaches the native one");
            Check.equal("", r.kept.get(0).getMessage(), "a kept event reads empty");
        } finally {
            UIDirectorUtility.removeProxyListener(proxy);
        }
        TestKit.fireStatus("after removal", 0);
        Check.equal(2, r.lines.size(), "a removed listener hears nothing");
        UIDirectorUtility.removeProxyListener(0);
    }

    public static void testPromptGoesToTheFirstListenerOnly() throws Exception {
        Check.equal(-1, TestKit.firePrompt("Nobody?", new String[] {"a"}), "no listener: -1");
        Recorder a = new Recorder();
        Recorder b = new Recorder();
        a.answer = 2;
        b.answer = 2;
        long pa = UIDirectorUtility.addProxyListener(a);
        long pb = UIDirectorUtility.addProxyListener(b);
        try {
            int answer = TestKit.firePrompt("Continue?", new String[] {"yes", "no", "later"});
            Check.equal(2, answer, "the answer");
            Recorder first = a.lines.isEmpty() ? b : a;
            Recorder second = first == a ? b : a;
            Check.equal(List.of("prompt:Continue?"), first.lines, "first listener asked");
            Check.equal(List.of(), second.lines, "second listener not asked");
            Check.equal(List.of("-1=", "0=yes", "1=no", "2=later", "3="), first.choices, "choices, out of range empty");
        } finally {
            UIDirectorUtility.removeProxyListener(pa);
            UIDirectorUtility.removeProxyListener(pb);
        }
    }

    public static void testThrowingListenerIsHandedBackAfterTheCall() throws Exception {
        Thrower t = new Thrower();
        Recorder r = new Recorder();
        long pt = UIDirectorUtility.addProxyListener(t);
        long pr = UIDirectorUtility.addProxyListener(r);
        try {
            IllegalStateException e = Check.raises(IllegalStateException.class,
                () -> TestKit.fireTwice("first", "second"), "status listener's exception");
            Check.equal("status listener failed", e.getMessage(), "the listener's own exception");
            Check.equal(2, t.calls, "the throwing listener got both events");
            Check.equal(List.of("first", "second"), r.lines, "the other listener got both events");
        } finally {
            UIDirectorUtility.removeProxyListener(pr);
        }
        try {
            IllegalStateException e = Check.raises(IllegalStateException.class,
                () -> TestKit.firePrompt("Sure?", new String[] {"y"}), "prompt listener's exception");
            Check.equal("prompt listener failed", e.getMessage(), "prompt exception");
        } finally {
            UIDirectorUtility.removeProxyListener(pt);
        }
        TestKit.fireStatus("nobody listens", 0);
    }

    private static long addForgottenListener() {
        return UIDirectorUtility.addProxyListener(new Recorder());
    }

    public static void testCollectedListenerIsDroppedAtTheNextEvent() throws Exception {
        Path trace = Path.of(System.getenv("REGISTRATOR_FILE"));
        String line = "Error: JNIUIListener peer was garbage collected without being deregistered.";
        long proxy = addForgottenListener();
        for (int i = 0; i < 10; ++i) {
            System.gc();
            Thread.sleep(20);
        }
        TestKit.fireStatus("after collection", 0);
        TestKit.fireStatus("once more", 0);
        long count = Files.readAllLines(trace).stream().filter(l -> l.trim().equals(line)).count();
        Check.equal(1L, count, "one trace line for the collected listener");
        UIDirectorUtility.removeProxyListener(proxy);
    }
}

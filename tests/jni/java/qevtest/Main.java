package qevtest;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.Arrays;
import java.util.Comparator;

/**
 * Runs one group of tests in this VM: every public static method of the
 * class qevtest.<group> whose name starts with "test", in name order, each
 * reported on its own line. Exit status 1 when one failed.
 */
public final class Main {
    public static void main(String[] args) throws Exception {
        Class<?> group = Class.forName("qevtest." + args[0]);
        Method[] methods = group.getDeclaredMethods();
        Arrays.sort(methods, Comparator.comparing(Method::getName));
        int failed = 0, run = 0;
        for (Method m : methods) {
            if (!m.getName().startsWith("test") || !Modifier.isStatic(m.getModifiers())) continue;
            if (args.length > 1 && !m.getName().equals(args[1])) continue;
            ++run;
            try {
                m.invoke(null);
                System.out.println("[ OK ] " + group.getSimpleName() + "." + m.getName());
            } catch (InvocationTargetException e) {
                ++failed;
                System.out.println("[FAIL] " + group.getSimpleName() + "." + m.getName());
                e.getCause().printStackTrace(System.out);
            }
        }
        System.out.println(run + " tests, " + failed + " failed");
        System.out.flush();
        System.exit(failed == 0 && run > 0 ? 0 : 1);
    }
}

package qevtest;

import java.io.File;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;

/**
 * Unloading the bridge: the library is loaded through a class loader of its
 * own; once that loader is collected the VM unloads the library, and the
 * shared DB2 context the load made is ended.
 */
public final class UnloadTests {
    private static long loadInOwnLoader() throws Exception {
        URL classes = new File(System.getenv("QEV_JAVA_CLASSES")).toURI().toURL();
        URLClassLoader loader = new URLClassLoader(new URL[] {classes}, ClassLoader.getPlatformClassLoader());
        Class<?> info = Class.forName("com.dulvaren.db2.DB2Info", true, loader);
        Method init = info.getMethod("init", String.class);
        Check.equal(Boolean.TRUE, init.invoke(null, TestKit.installDir()), "init in the own loader");
        loader.close();
        return TestKit.sharedContext();
    }

    public static void testUnloadEndsSharedContext() throws Exception {
        long ctx = loadInOwnLoader();
        Check.isTrue(ctx != 0, "shared context made at load");
        Check.isTrue(TestKit.contextIsLive(ctx), "shared context live while loaded");
        for (int i = 0; i < 200 && TestKit.sharedContext() != 0; ++i) {
            System.gc();
            Thread.sleep(50);
        }
        Check.equal(0L, TestKit.sharedContext(), "the unload cleared the shared context");
        Check.isTrue(!TestKit.contextIsLive(ctx), "the shared context was ended");
    }
}

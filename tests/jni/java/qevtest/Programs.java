package qevtest;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/** The programs of the tool set, run beside the bridge to compare with. */
public final class Programs {
    private Programs() {}

    /**
     * Runs the program the environment variable names (QEV_LOGALYZE, ...) without the sanitizer
     * preload of the VM; its standard output as lines (its errors merged). It must end with 0.
     */
    public static List<String> run(String program, String... args) throws Exception {
        List<String> command = new ArrayList<>();
        command.add(System.getenv(program));
        command.addAll(Arrays.asList(args));
        ProcessBuilder pb = new ProcessBuilder(command).redirectErrorStream(true);
        pb.environment().remove("LD_PRELOAD");
        Process p = pb.start();
        List<String> lines = new ArrayList<>();
        try (BufferedReader r = new BufferedReader(new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8))) {
            for (String l; (l = r.readLine()) != null;) lines.add(l);
        }
        Check.equal(0, p.waitFor(), program + " " + String.join(" ", args) + ": " + lines);
        return lines;
    }
}

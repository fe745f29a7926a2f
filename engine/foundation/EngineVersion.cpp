// The engine's version text, shown by the tools and written to the trace.
extern const char* const g_szEngineVersion;
const char* const g_szEngineVersion = "0.1";

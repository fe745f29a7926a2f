/* A small library that the shared-library tests load at run time. */
int qev_test_answer(void) { return 42; }

/* Stands for a program the launcher starts: prints, one item a line, its
 * arguments, user and group ids, supplementary groups, working directory
 * and environment, so a test can see what the program was given. */
#define _GNU_SOURCE
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  uid_t ru, eu, su;
  gid_t rg, eg, sg;
  gid_t groups[256];
  char cwd[PATH_MAX];
  getresuid(&ru, &eu, &su);
  getresgid(&rg, &eg, &sg);
  printf("PROBE\n");
  for (int i = 0; i < argc; ++i) printf("ARG %s\n", argv[i]);
  printf("UID %u %u %u\n", (unsigned)ru, (unsigned)eu, (unsigned)su);
  printf("GID %u %u %u\n", (unsigned)rg, (unsigned)eg, (unsigned)sg);
  int n = getgroups(256, groups);
  printf("GROUPS");
  for (int i = 0; i < n; ++i) printf(" %u", (unsigned)groups[i]);
  printf("\n");
  printf("CWD %s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
  for (char** e = environ; *e; ++e) printf("ENV %s\n", *e);
  return 0;
}

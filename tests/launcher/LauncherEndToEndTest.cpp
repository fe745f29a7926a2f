// instlaunch installed set-user-id root in a test installation and started
// by a login user of the instance's group, as a DBA starts it: what the
// started program gets (arguments, ids, groups, working directory,
// environment), each refusal, and attacks, each refused with nothing made or
// changed. Needs root: the test makes its users and tree and removes them.
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <map>
#include <sstream>

#include "LaunchHelpers.h"
#include "LaunchTestSupport.h"
#include "TestUtil.h"

using launchtest::IsRoot;

namespace {

const char* const c_szXauth = "/usr/bin/xauth";
// Looked up verbatim in the output of xauth list, so it has to stay in the lower-case hexadecimal
// form that xauth prints.
const char* const c_szCookie = "00112233445566778899aabbccddeeff";
// useradd and userdel of parallel tests take turns, under a lock on the
// directory of the user database: it is always there, so taking the lock
// leaves no file behind.
const char* const c_szUserLock = "/etc";

// Runs a program by path with an argument vector as root and tells whether
// it ended with status 0.
bool RunAsRoot(std::vector<std::string> argv) {
  // argv is taken by value so that its strings are writable, as an argument vector wants them, and
  // live until the child has ended. The pointers go into those strings, so argv must not change
  // once they are collected.
  std::vector<char*> list;
  for (std::string& a : argv) list.push_back(a.data());
  list.push_back(nullptr);
  // The child gets this fixed list as its environment, not that of whoever runs the tests. It is
  // an array because the list needs writable char pointers, which a string literal does not give.
  static char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  static char* const environment[] = {path, nullptr};
  SpawnSetup setup;
  setup.environment = environment;
  // The first element is both the path to run and argv[0], so callers pass absolute paths, and
  // never an empty vector.
  return SpawnAndWait(list[0], list.data(), setup) == 0;
}

// Holds an exclusive flock for as long as the object lives; the constructor blocks until another
// holder lets go. When the directory cannot be opened, the object holds nothing and its user goes
// on without a lock.
class UserLock {
 public:
  // Close-on-exec keeps the descriptor out of useradd and the other programs run under the lock: a
  // flock lasts until the last copy of its descriptor is closed, so a lingering child would hold
  // it on.
  UserLock() : m_fd(open(c_szUserLock, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (m_fd >= 0) flock(m_fd, LOCK_EX);
  }
  ~UserLock() {
    // Closing the descriptor releases the flock with it, so no explicit unlock is needed.
    if (m_fd >= 0) close(m_fd);
  }

 private:
  int m_fd;
};

// Users and groups of this test are named "ql", a role letter and the
// process id; those of a test process that is gone are removed.
bool OfDeadProcess(const char* name) {
  // strchr also finds the terminating zero of its string, so the bare name "ql" would pass the
  // role test without the last condition. The letters are those SetUp uses: instance, login,
  // member, outsider and extra group.
  if (std::strncmp(name, "ql", 2) != 0 || std::strchr("ilmox", name[2]) == nullptr || name[2] == '\0') return false;
  const char* digits = name + 3;
  // Only one to nine decimal digits are taken, so the number fits a pid_t. For example "qli4242"
  // gives process 4242, while "qli" and "qli42b" are left alone as names of somebody else.
  if (*digits == '\0' || std::strspn(digits, "0123456789") != std::strlen(digits) || std::strlen(digits) > 9)
    return false;
  // Signal 0 delivers nothing and only asks whether the process exists. ESRCH alone means it is
  // gone; another error, such as a lack of permission, says that it is there. If the number was
  // given to a new process, the name stays until that one has ended too.
  return kill(static_cast<pid_t>(std::atol(digits)), 0) != 0 && errno == ESRCH;
}

// Called with the UserLock held. The names are copied out first and removed afterwards, because
// getpwent and getgrent reuse their storage with each call and the removals rewrite the very files
// being walked.
void SweepStaleUsers() {
  std::vector<std::string> users, groups;
  setpwent();
  while (struct passwd* p = getpwent())
    if (OfDeadProcess(p->pw_name)) users.push_back(p->pw_name);
  endpwent();
  setgrent();
  while (struct group* g = getgrent())
    if (OfDeadProcess(g->gr_name)) groups.push_back(g->gr_name);
  endgrent();
  // Users go before groups, since groupdel refuses a group that is still the primary group of a
  // user. The results are not looked at: a group may have gone along with its user, and a leftover
  // that stays does not fail the present test.
  for (const auto& u : users) RunAsRoot({"/usr/sbin/userdel", u});
  for (const auto& g : groups) RunAsRoot({"/usr/sbin/groupdel", g});
}

// code stays -1 when the launcher could not be started at all (unknown user, no pipe) or was ended
// by a signal, so it differs from the 0 and 1 that the tests expect.
struct Ended {
  int code = -1;
  std::string out, err;
};

// What the probe program printed.
struct Probe {
  // Becomes true only by a PROBE line, so a refused start, which prints none, is told from a
  // started program with empty fields.
  bool ran = false;
  std::vector<std::string> args;
  std::string uid, gid, groups, cwd;
  std::map<std::string, std::string> env;

  // Reads the output line by line as a tag, one blank and the rest. "ENV A=b=c" gives the variable
  // A the value "b=c", since the split is at the first equals sign; a line with no blank is all
  // tag. ARG lines keep their order, so args can be compared with a whole argument vector.
  explicit Probe(const std::string& out) {
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      const size_t blank = line.find(' ');
      const std::string tag = line.substr(0, blank);
      const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
      if (tag == "PROBE") ran = true;
      else if (tag == "ARG") args.push_back(rest);
      else if (tag == "UID") uid = rest;
      else if (tag == "GID") gid = rest;
      else if (tag == "GROUPS") groups = rest;
      else if (tag == "CWD") cwd = rest;
      else if (tag == "ENV") env[rest.substr(0, rest.find('='))] = rest.substr(rest.find('=') + 1);
    }
  }
  bool Has(const char* name) const { return env.count(name) != 0; }
  // The marker keeps an unset variable apart from one set to the empty string, and shows up
  // readably in a failed comparison.
  std::string Env(const char* name) const { return Has(name) ? env.at(name) : "<unset>"; }
};

// Uses lstat, so a link is described itself and not what it points to. A mode of 0 stands for "not
// there": an existing file has its type bits set. Because of those bits the tests compare values
// such as 040750 (a directory with mode 0750) or 0100600 (a regular file with mode 0600), which
// check type and permissions at once.
struct stat StatOf(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) status.st_mode = 0;
  return status;
}

// A link whose target is missing counts as existing, so the tests also notice a link left behind.
bool Exists(const std::string& path) { return StatOf(path).st_mode != 0; }

// Each test gets its own accounts and its own installation tree, made in SetUp and removed in
// TearDown. Tests shape the tree with Dir, File, Copy and Link, start the launcher with Launch,
// and read what the started program saw through Probe.
class LauncherEndToEndTest : public ::testing::Test {
 protected:
  // A failed assertion or the skip leaves SetUp at once, and GoogleTest then still calls TearDown
  // without running the test body. TearDown therefore goes by m_tree and m_usersMade to see how
  // far this got.
  void SetUp() override {
    if (!IsRoot()) GTEST_SKIP() << "instlaunch is installed set-user-id root: the end-to-end tests need root";
    // The process id keeps parallel test processes apart and lets OfDeadProcess recognise the
    // names later, should this process end without its TearDown.
    const std::string id = std::to_string(getpid());
    m_instance = "qli" + id;
    m_login = "qll" + id;
    m_member = "qlm" + id;
    m_outsider = "qlo" + id;
    m_extraGroup = "qlx" + id;

    char tree[] = "/tmp/qevlaunch.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tree));
    m_tree = tree;
    // mkdtemp makes the directory with mode 0700. The launcher is started by other users than
    // root, and they could not reach it below such a directory.
    ASSERT_EQ(0, chmod(m_tree.c_str(), 0755));
    m_install = m_tree + "/opt/qev";
    m_bin = m_install + "/bin";
    m_self = m_bin + "/instlaunch";
    m_instanceHome = m_tree + "/home/inst";
    m_loginHome = m_tree + "/home/login";

    {
      UserLock lock;
      SweepStaleUsers();
      // Set before the first account is made, so that TearDown also removes a half-made set when
      // one of the following calls fails.
      m_usersMade = true;
      // The order of these calls matters: the extra group has to exist before the login user is
      // put into it, and the instance user before others can join the group made with it. The
      // homes are not made here (-M), since Dir makes them with chosen owners and modes.
      ASSERT_TRUE(RunAsRoot({"/usr/sbin/groupadd", m_extraGroup}));
      ASSERT_TRUE(RunAsRoot({"/usr/sbin/useradd", "-M", "-U", "-s", "/bin/sh", "-d", m_instanceHome, m_instance}));
      // The instance's group is the primary group of the login user, and the extra group a
      // supplementary one. A started program that still has the extra group would show that the
      // caller's groups were carried over.
      ASSERT_TRUE(RunAsRoot({"/usr/sbin/useradd", "-M", "-N", "-g", m_instance, "-G", m_extraGroup, "-s", "/bin/sh", "-d",
                       m_loginHome, m_login}));
      // This user has a primary group of its own and belongs to the instance's group only through
      // the member list of the group database, the other way of being a member.
      ASSERT_TRUE(RunAsRoot({"/usr/sbin/useradd", "-M", "-U", "-G", m_instance, "-s", "/bin/sh", "-d",
                       m_tree + "/home/member", m_member}));
      // In neither way a member of the instance's group. Its home gets no sqllib either, so the
      // account also serves as an instance without instance data.
      ASSERT_TRUE(RunAsRoot({"/usr/sbin/useradd", "-M", "-U", "-s", "/bin/sh", "-d", m_tree + "/home/outsider", m_outsider}));
    }
    struct passwd* instance = getpwnam(m_instance.c_str());
    ASSERT_NE(nullptr, instance);
    // Copied at once, as getpwnam returns storage that later lookups overwrite.
    m_instanceUid = instance->pw_uid;
    m_instanceGid = instance->pw_gid;
    struct group* extra = getgrnam(m_extraGroup.c_str());
    ASSERT_NE(nullptr, extra);
    m_extraGid = extra->gr_gid;

    // The homes, the instance's sqllib, and the installation, which the
    // instance user owns apart from the set-user-id launcher.
    Dir(m_tree + "/home", 0, 0755);
    // Parents come before their children, since Dir makes one level only.
    Dir(m_instanceHome, m_instanceUid, 0755);
    Dir(m_instanceHome + "/sqllib", m_instanceUid, 0755);
    Dir(m_instanceHome + "/sqllib/lib", m_instanceUid, 0755);
    Dir(m_loginHome, getpwnam(m_login.c_str())->pw_uid, 0700);
    Dir(m_tree + "/home/member", getpwnam(m_member.c_str())->pw_uid, 0700);
    Dir(m_tree + "/home/outsider", getpwnam(m_outsider.c_str())->pw_uid, 0700);
    Dir(m_tree + "/opt", 0, 0755);
    Dir(m_install, m_instanceUid, 0755);
    Dir(m_bin, m_instanceUid, 0755);
    Dir(m_install + "/lib", m_instanceUid, 0755);
    Dir(m_install + "/conf", m_instanceUid, 0755);
    // Mode 04755 with owner root is what gives the launcher root rights when a plain user starts
    // it. Tests that need a launcher without them install a second copy with 0755.
    Copy(QEV_INSTLAUNCH, m_self, 0, 04755);
    // Both program names are copies of the same probe, so whichever the launcher chooses reports
    // its arguments, ids, directory and environment, and its argv[0] tells which one it was.
    Copy(QEV_LAUNCH_PROBE, m_bin + "/pelmorun", m_instanceUid, 0755);
    Copy(QEV_LAUNCH_PROBE, m_bin + "/logalyze", m_instanceUid, 0755);
    File(m_install + "/lib/pelmo.jar", "jar", m_instanceUid, 0644);
  }

  // The tree goes first, so that the set-user-id copy is gone even if removing a user fails. Both
  // parts run on their own condition, which covers a SetUp that stopped early.
  void TearDown() override {
    if (!m_tree.empty()) {
      // Walks depth first, because a directory can be removed only when it is empty, and
      // physically, so that links the tests planted are removed themselves and their targets are
      // not entered through them. 16 is the number of directories nftw may hold open at a time.
      nftw(m_tree.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
           FTW_DEPTH | FTW_PHYS);
      EXPECT_FALSE(Exists(m_tree)) << "the test tree with its set-user-id launcher is left behind";
    }
    if (m_usersMade) {
      UserLock lock;
      // The instance user comes last: its group is the primary group of the login user, which has
      // to be gone before that group can be removed.
      for (const std::string& user : {m_login, m_member, m_outsider, m_instance})
        if (getpwnam(user.c_str()) != nullptr) {
          EXPECT_TRUE(RunAsRoot({"/usr/sbin/userdel", user})) << user;
        }
      // userdel may already have removed the group named after a user, depending on the system's
      // settings, so each group is looked up first.
      for (const std::string& group : {m_extraGroup, m_instance, m_member, m_outsider})
        if (getgrnam(group.c_str()) != nullptr) RunAsRoot({"/usr/sbin/groupdel", group});
    }
  }

  // A directory that is there already is taken over and given the owner and mode asked for. What
  // is not root's gets the instance's group, even when it belongs to the login user. A failed
  // assertion in this helper and the ones below ends only the helper, while the test goes on with
  // a failure recorded.
  void Dir(const std::string& path, uid_t owner, mode_t mode) {
    ASSERT_TRUE(mkdir(path.c_str(), mode) == 0 || errno == EEXIST) << path;
    ASSERT_EQ(0, chown(path.c_str(), owner, owner == 0 ? 0 : m_instanceGid)) << path;
    // mkdir cuts its mode by the umask, so the mode is set again: under a umask of 022, a wanted
    // 0775 would come out as 0755 and the group-write bit would be lost.
    ASSERT_EQ(0, chmod(path.c_str(), mode)) << path;
  }
  void File(const std::string& path, const std::string& text, uid_t owner, mode_t mode) {
    qevtest::WriteFile(path, text);
    ASSERT_EQ(0, chown(path.c_str(), owner, owner == 0 ? 0 : m_instanceGid)) << path;
    // Has to follow the chown, which on Linux clears the set-user-id bit of an executable: in the
    // other order the launcher's 04755 would end up as 0755 and it would start without root
    // rights.
    ASSERT_EQ(0, chmod(path.c_str(), mode)) << path;
  }
  void Copy(const std::string& from, const std::string& to, uid_t owner, mode_t mode) {
    const std::string bytes = qevtest::ReadFile(from);
    // An empty result is taken as a failed read, so a missing program shows up here and not as a
    // puzzling launch error later.
    ASSERT_FALSE(bytes.empty()) << from;
    File(to, bytes, owner, mode);
  }
  // A link as the user who owns it would have made it.
  void Link(const std::string& target, const std::string& link, uid_t owner) {
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    // lchown changes the link itself. chown would follow it and change the owner of the target,
    // which the tests need to stay root's.
    ASSERT_EQ(0, lchown(link.c_str(), owner, owner));
  }
  // The installation's configuration file, root's.
  void RootConfig(const std::string& text) { File(m_install + "/conf/pelmo.properties", text, 0, 0644); }
  // The login user's X authority with a cookie for display :5.
  void LoginXauthority() {
    const std::string file = m_loginHome + "/.Xauthority";
    // xauth runs as root here and makes the file root's, so it is handed to the login user
    // afterwards; otherwise that user could not read its own cookie.
    ASSERT_TRUE(RunAsRoot({c_szXauth, "-f", file, "add", ":5", "MIT-MAGIC-COOKIE-1", c_szCookie}));
    ASSERT_EQ(0, chown(file.c_str(), getpwnam(m_login.c_str())->pw_uid, m_instanceGid));
  }

  // Where the data directory goes when nothing is configured: the instance's name below data in
  // the installation. With -n another name takes the place of the instance's.
  std::string DataDir() const { return m_install + "/data/" + m_instance; }
  std::string UsageLine() const { return "usage: instlaunch [-i instance] [program [args ...]]\n"; }

  // Starts the installed launcher as user with the arguments after argv[0]
  // and an environment of PATH, HOME, DB2INSTANCE and the extra entries.
  Ended Launch(const std::string& user, const std::vector<std::string>& args,
               const std::vector<std::string>& extraEnv = {}) {
    Ended ended;
    // The fields needed are copied out of the record before the fork, since later lookups reuse
    // its storage.
    struct passwd* pw = getpwnam(user.c_str());
    if (pw == nullptr) return ended;
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    const std::string home = pw->pw_dir;
    // argv[0] and the file to run are both m_self, so a test can start another copy of the
    // launcher by pointing m_self at it for the time of the call.
    std::vector<std::string> argv{m_self};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + home, "DB2INSTANCE=" + m_instance};
    for (const std::string& extra : extraEnv) {
      // The equals sign belongs to the compared name, so "PATH=/caller/bin" replaces the PATH
      // entry but would leave a PATHX entry alone. An extra entry must contain one: without it the
      // name would be empty and match every entry.
      const std::string name = extra.substr(0, extra.find('=') + 1);
      std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
      env.push_back(extra);
    }
    // The lists point into the strings of argv and env, which must not be changed from here on.
    std::vector<char*> argList, envList;
    for (auto& a : argv) argList.push_back(a.data());
    argList.push_back(nullptr);
    for (auto& e : env) envList.push_back(e.data());
    envList.push_back(nullptr);

    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return ended;
    // Output still buffered would exist in both processes after the fork and could be written
    // twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      // The timer outlives execve, so a launcher or program that hangs is ended by SIGALRM after
      // 60 seconds and the parent sees the pipes close. The code is then -1.
      alarm(60);
      // The limit is passed on through execve and so covers the launcher and the program it
      // starts. Both the soft and the hard limit are set, so a process without privileges cannot
      // raise it again.
      if (m_memoryCap != 0) {
        const struct rlimit cap = {m_memoryCap, m_memoryCap};
        if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(123);
      }
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      const int in = open("/dev/null", O_RDONLY);
      dup2(in, STDIN_FILENO);
      // Drops the original pipe ends and whatever else the test process had open. The copies on
      // descriptors 1 and 2 are then the only write ends left in the child, and the parent sees
      // the end of the output when the last process holding them ends.
      close_range(3, ~0U, 0);
      // Groups first, then the group id, the user id last: once the user id is no longer root's,
      // the other calls would be refused. The real, effective and saved ids are all set, so root
      // rights can come back only through the set-user-id bit of the launcher.
      if (initgroups(user.c_str(), gid) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
        _exit(120);
      // Done after the change of user, so the home has to be open to that user; the homes with
      // mode 0700 belong to theirs.
      if (chdir(home.c_str()) != 0) _exit(121);
      execve(argList[0], argList.data(), envList.data());
      // Reached only when execve fails. Codes 120 to 123 each name the step of the child that went
      // wrong and differ from the launcher's own 0 and 1.
      _exit(122);
    }
    // The parent has to give up its write ends, or the reads below would never see the end of the
    // output.
    close(out[1]);
    close(err[1]);
    for (auto [fd, text] : {std::pair{out[0], &ended.out}, std::pair{err[0], &ended.err}}) {
      char buffer[4096];
      ssize_t n;
      while ((n = read(fd, buffer, sizeof buffer)) > 0) text->append(buffer, static_cast<size_t>(n));
      close(fd);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) ended.code = WEXITSTATUS(status);
    return ended;
  }

  // The account names double as group names, except the login user's, which has no group of its
  // own, and the extra group's, which has no user.
  std::string m_instance, m_login, m_member, m_outsider, m_extraGroup;
  uid_t m_instanceUid = 0;
  gid_t m_instanceGid = 0, m_extraGid = 0;
  std::string m_tree, m_install, m_bin, m_self, m_instanceHome, m_loginHome;
  bool m_usersMade = false;
  // The address space the launcher may use; 0: no cap.
  rlim_t m_memoryCap = 0;
};

// The plain successful start, against which the refusals of the other tests can be read. No
// DISPLAY is passed, and XAUTHORITY is expected to stay unset.
TEST_F(LauncherEndToEndTest, StartsAToolAsTheInstanceUserInItsDataDirectory) {
  const Ended ended = Launch(m_login, {"logalyze", "-d", "SAMPLE"});
  ASSERT_EQ(0, ended.code) << ended.err;
  const Probe probe(ended.out);
  ASSERT_TRUE(probe.ran);
  // argv[0] is the full path in the installation although the caller gave a bare name, and "-d
  // SAMPLE" behind the program name is passed on and not read as options of the launcher.
  EXPECT_EQ((std::vector<std::string>{m_bin + "/logalyze", "-d", "SAMPLE"}), probe.args);
  const std::string uid = std::to_string(m_instanceUid), gid = std::to_string(m_instanceGid);
  // All three user ids the probe prints have to be the instance's, so neither root's nor the login
  // user's is left to go back to; the same holds for the group ids.
  EXPECT_EQ(uid + " " + uid + " " + uid, probe.uid);
  EXPECT_EQ(gid + " " + gid + " " + gid, probe.gid);
  // The instance user's groups, not the login user's.
  EXPECT_EQ(gid, probe.groups);
  EXPECT_EQ(DataDir(), probe.cwd);
  EXPECT_EQ(m_instance, probe.Env("DB2INSTANCE"));
  EXPECT_EQ(m_instanceHome, probe.Env("HOME"));
  // Differs from the PATH that Launch passes, "/usr/bin:/bin", which shows that the value is built
  // by the launcher.
  EXPECT_EQ(m_bin + ":/usr/local/bin:/usr/bin:/bin", probe.Env("PATH"));
  EXPECT_EQ(m_install + "/lib/pelmo.jar", probe.Env("CLASSPATH"));
  EXPECT_EQ(m_install + "/lib:" + m_instanceHome + "/sqllib/lib", probe.Env("LD_LIBRARY_PATH"));
  EXPECT_FALSE(probe.Has("XAUTHORITY"));

  // The data directory: its parent root's, itself the instance user's.
  const struct stat data = StatOf(m_install + "/data"), mine = StatOf(DataDir());
  EXPECT_EQ(0u, data.st_uid);
  EXPECT_EQ(040755u, data.st_mode);
  EXPECT_EQ(m_instanceUid, mine.st_uid);
  EXPECT_EQ(m_instanceGid, mine.st_gid);
  EXPECT_EQ(040750u, mine.st_mode);

  // A member of the instance's group by the group database passes too.
  const Ended member = Launch(m_member, {"logalyze"});
  // This second start also finds the data directory in place already and has to accept it as the
  // first start made it.
  EXPECT_EQ(0, member.code) << member.err;
  EXPECT_TRUE(Probe(member.out).ran);
}

TEST_F(LauncherEndToEndTest, MkdatadirMakesTheDataDirectoryAndStartsNothing) {
  // Without root rights (not installed set-user-id) nothing is made.
  Copy(QEV_INSTLAUNCH, m_bin + "/instlaunch-user", 0, 0755);
  // m_self is swapped for one start only and put back before any check, so that what follows uses
  // the set-user-id copy again.
  const std::string setuid = m_self;
  m_self = m_bin + "/instlaunch-user";
  const Ended plain = Launch(m_login, {"-mkdatadir"});
  m_self = setuid;
  // Having no root rights is not an error for -mkdatadir: it ends with 0 and leaves the tree as it
  // was.
  EXPECT_EQ(0, plain.code) << plain.err;
  EXPECT_FALSE(Exists(m_install + "/data"));

  const Ended ended = Launch(m_login, {"-mkdatadir"});
  EXPECT_EQ(0, ended.code) << ended.err;
  EXPECT_EQ("", ended.out);
  EXPECT_EQ(040750u, StatOf(DataDir()).st_mode);
  EXPECT_EQ(m_instanceUid, StatOf(DataDir()).st_uid);

  // The installation's configuration may put the data elsewhere.
  Dir(m_tree + "/srv", 0, 0755);
  RootConfig("DATA_DIR=" + m_tree + "/srv/qev\n");
  // The last part of the path comes from -n: DATA_DIR gives ".../srv/qev" and the name "test"
  // gives ".../srv/qev/test". The launcher makes both levels, the upper one root's with 0755 and
  // the lower one the instance user's with 0750.
  const Ended moved = Launch(m_login, {"-n", "test", "-mkdatadir"});
  EXPECT_EQ(0, moved.code) << moved.err;
  EXPECT_EQ(040755u, StatOf(m_tree + "/srv/qev").st_mode);
  EXPECT_EQ(0u, StatOf(m_tree + "/srv/qev").st_uid);
  EXPECT_EQ(040750u, StatOf(m_tree + "/srv/qev/test").st_mode);
  EXPECT_EQ(m_instanceUid, StatOf(m_tree + "/srv/qev/test").st_uid);
}

TEST_F(LauncherEndToEndTest, AProgramNotInstalledGoesToTheStartProgram) {
  const Ended ended = Launch(m_login, {"nosuch", "a", "b"});
  ASSERT_EQ(0, ended.code) << ended.err;
  // The unknown name and its arguments move behind two options for pelmorun, so pelmorun receives
  // the name as an ordinary argument.
  EXPECT_EQ((std::vector<std::string>{m_bin + "/pelmorun", "-is:silent", "-is:javaconsole", "nosuch", "a", "b"}),
            Probe(ended.out).args);

  // Without a program the start program is chosen, and it needs a display.
  const Ended noDisplay = Launch(m_login, {});
  EXPECT_EQ(1, noDisplay.code);
  EXPECT_EQ("You need to set DISPLAY in your environment.\n", noDisplay.err);
  EXPECT_FALSE(Probe(noDisplay.out).ran);
}

TEST_F(LauncherEndToEndTest, HandsTheLoginUsersXAuthorityToTheInstanceUser) {
  if (access(c_szXauth, X_OK) != 0) GTEST_SKIP() << c_szXauth << " is not installed";
  LoginXauthority();
  const Ended ended = Launch(m_login, {}, {"DISPLAY=:5"});
  ASSERT_EQ(0, ended.code) << ended.err;
  const Probe probe(ended.out);
  // With no program named, pelmorun gets no arguments at all, not even the two options added when
  // it stands in for an unknown program.
  EXPECT_EQ((std::vector<std::string>{m_bin + "/pelmorun"}), probe.args);
  const std::string handed = m_instanceHome + "/.Xauthdb2";
  EXPECT_EQ(handed, probe.Env("XAUTHORITY"));
  EXPECT_EQ(":5", probe.Env("DISPLAY"));
  const struct stat status = StatOf(handed);
  // Only the instance user may read or write the copy, as the cookie in it opens the login user's
  // display.
  EXPECT_EQ(0100600u, status.st_mode);
  EXPECT_EQ(m_instanceUid, status.st_uid);
  EXPECT_EQ(m_instanceGid, status.st_gid);
  std::string listing;
  {
    // Named strings are needed because the argument vector takes writable pointers. The listing is
    // read as root from the file that was handed over, so it shows what really reached it.
    std::string xauth = c_szXauth, f = "-f", list = "list", file = handed;
    char* argv[] = {xauth.data(), f.data(), file.data(), list.data(), nullptr};
    SpawnSetup setup;
    setup.output = &listing;
    ASSERT_EQ(0, SpawnAndWait(c_szXauth, argv, setup));
  }
  EXPECT_NE(std::string::npos, listing.find(c_szCookie)) << listing;

  // A second run rewrites the file of the first.
  const Ended again = Launch(m_login, {"logalyze"}, {"DISPLAY=:5"});
  EXPECT_EQ(0, again.code) << again.err;
  EXPECT_EQ(handed, Probe(again.out).Env("XAUTHORITY"));
}

TEST_F(LauncherEndToEndTest, WithoutAWorkingXauthTheProgramRunsWithoutXAuthority) {
  // /bin/false passes as a program but ends with failure. That costs the X authority only: the
  // start goes on, DISPLAY is kept, and no half-made authority file stays behind.
  RootConfig("xauth.path=/bin/false\n");
  const Ended ended = Launch(m_login, {"logalyze"}, {"DISPLAY=:5"});
  ASSERT_EQ(0, ended.code) << ended.err;
  const Probe probe(ended.out);
  EXPECT_TRUE(probe.ran);
  EXPECT_FALSE(probe.Has("XAUTHORITY"));
  EXPECT_EQ(":5", probe.Env("DISPLAY"));
  EXPECT_FALSE(Exists(m_instanceHome + "/.Xauthdb2"));
}

TEST_F(LauncherEndToEndTest, RefusesWithTheSystemsMessages) {
  // The same probe as logalyze with the same owner; the group-write bit is the only thing that
  // makes it refused.
  File(m_bin + "/shared", qevtest::ReadFile(QEV_LAUNCH_PROBE), m_instanceUid, 0775);
  Dir(m_tree + "/userbin", getpwnam(m_login.c_str())->pw_uid, 0755);
  File(m_tree + "/userbin/xauth", "#!/bin/sh\nexit 0\n", getpwnam(m_login.c_str())->pw_uid, 0755);
  // Each case runs alone: its configuration, if it has one, is written as root's before the start
  // and removed afterwards. The message is compared with the whole of the error output, so an
  // extra warning would fail the case as well.
  const struct {
    std::string user;
    std::vector<std::string> args;
    std::string message;
    std::string config;  // of the installation, root's
  } cases[] = {
      {m_login, {"-i", "qevnosuchuser"}, "DB2 Instance Username cannot be found.\n", ""},
      {m_login, {"-i", "root", "logalyze"}, "Invalid DB2 Instance User: cannot be root.\n", ""},
      {m_login, {"-i", m_outsider, "logalyze"}, "Invalid DB2 Instance User: no instance data.\n", ""},
      {m_outsider, {"logalyze"}, "Login user must be in the DB2 Instance Administration group: " + m_instance + ".\n", ""},
      {m_login, {"-x"}, UsageLine(), ""},
      {m_login, {"-n", "../up", "logalyze"}, UsageLine(), ""},
      {m_login, {"sub/logalyze"}, "Program to run must be a filename with no path.\n", ""},
      {m_login, {"instlaunch"}, "You cannot use this program to run itself.\n", ""},
      {m_login, {"shared"}, "Program is not accessible or not secure: " + m_bin + "/shared\n", ""},
      {m_login, {"logalyze"}, "This X authority program is not accessible or not secure: " + m_tree + "/userbin/xauth\n",
       "xauth.path=" + m_tree + "/userbin/xauth\n"},
      {m_login, {"logalyze"}, "Cannot find xauth in your PATH\n\n", "xauth.path=xauth\n"},
  };
  for (const auto& c : cases) {
    if (!c.config.empty()) RootConfig(c.config);
    // A display is set for all cases, since the last two are about the X authority program and the
    // launcher has to get as far as looking for it.
    const Ended ended = Launch(c.user, c.args, {"DISPLAY=:5"});
    const std::string label = c.user + " " + ::testing::PrintToString(c.args);
    EXPECT_EQ(1, ended.code) << label;
    EXPECT_EQ(c.message, ended.err) << label;
    EXPECT_FALSE(Probe(ended.out).ran) << label;
    // For cases without a configuration there is nothing to remove, and the failing unlink does no
    // harm.
    unlink((m_install + "/conf/pelmo.properties").c_str());
  }
  // An empty data directory in the instance's own file.
  Dir(m_install + "/conf/" + m_instance, m_instanceUid, 0755);
  File(m_install + "/conf/" + m_instance + "/pelmo.properties", "DATA_DIR=\n", m_instanceUid, 0644);
  // A DATA_DIR that is present but empty is refused and not treated as if it were missing, which
  // would have led to the default place.
  const Ended empty = Launch(m_login, {"logalyze"});
  EXPECT_EQ(1, empty.code);
  EXPECT_EQ("Null pathname detected.\n", empty.err);
  unlink((m_install + "/conf/" + m_instance + "/pelmo.properties").c_str());

  // Checks made as the instance user give way to -nowarnings.
  const Ended relaxed = Launch(m_login, {"-nowarnings", "shared"});
  EXPECT_EQ(0, relaxed.code) << relaxed.err;
  EXPECT_TRUE(Probe(relaxed.out).ran);
}

// A path of the installation or the instance that is not secure: checks made
// as root hold whatever -nowarnings says, those made as the instance user
// give way to it.
TEST_F(LauncherEndToEndTest, ChecksOfTheInstallationPaths) {
  const std::string lib = m_install + "/lib", jar = lib + "/pelmo.jar", db2lib = m_instanceHome + "/sqllib/lib";
  // Each case damages one path, starts the launcher without and with -nowarnings, and repairs the
  // path. An empty message means that the plain start succeeds too. The functions refer to the
  // path strings above, which therefore have to outlive the table.
  const struct {
    const char* what;
    std::function<void()> spoil, restore;
    std::string message;
    bool passesWithNoWarnings;
  } cases[] = {
      {"group-writable lib, checked as root", [&] { chmod(lib.c_str(), 0775); }, [&] { chmod(lib.c_str(), 0755); },
       "Installation library directory is not accessible or not secure: " + lib + "\n", false},
      {"lib of another owner, checked as root", [&] { chown(lib.c_str(), 0, 0); chmod(lib.c_str(), 0755); },
       [&] { chown(lib.c_str(), m_instanceUid, m_instanceGid); },
       "", true},  // root (a system account) passes any owner test
      {"no DB2 library directory", [&] { rename(db2lib.c_str(), (db2lib + ".away").c_str()); },
       [&] { rename((db2lib + ".away").c_str(), db2lib.c_str()); },
       "DB2 instance default library path is not accessible or not secure: " + db2lib + "\n", false},
      {"group-writable bin, checked as the instance user", [&] { chmod(m_bin.c_str(), 0775); },
       [&] { chmod(m_bin.c_str(), 0755); }, "Installation path is not accessible or not secure: " + m_bin + "\n", true},
      {"no pelmo.jar", [&] { rename(jar.c_str(), (jar + ".away").c_str()); },
       [&] { rename((jar + ".away").c_str(), jar.c_str()); },
       "Java class library is not accessible or not secure: " + jar + "\n", false},
  };
  for (const auto& c : cases) {
    c.spoil();
    const Ended plain = Launch(m_login, {"logalyze"});
    const Ended relaxed = Launch(m_login, {"-nowarnings", "logalyze"});
    // The repair comes before the checks, so the next case begins with an intact installation
    // whatever this one brought.
    c.restore();
    // A group-writable lib gives 1 and 1 (refused both times), a group-writable bin gives 1 and 0,
    // and a lib owned by root gives 0 and 0.
    EXPECT_EQ(c.message.empty() ? 0 : 1, plain.code) << c.what;
    EXPECT_EQ(c.message, plain.err) << c.what;
    EXPECT_EQ(c.message.empty(), Probe(plain.out).ran) << c.what;
    EXPECT_EQ(c.passesWithNoWarnings ? 0 : 1, relaxed.code) << c.what << ": " << relaxed.err;
    EXPECT_EQ(c.passesWithNoWarnings, Probe(relaxed.out).ran) << c.what;
  }
}

TEST_F(LauncherEndToEndTest, AnXauthInTheCallersPathIsNeverRun) {
  const uid_t login = getpwnam(m_login.c_str())->pw_uid;
  Dir(m_loginHome + "/bin", login, 0755);
  const std::string marker = m_tree + "/fake-xauth-ran";
  File(m_loginHome + "/bin/xauth", "#!/bin/sh\ntouch " + marker + "\nexit 0\n", login, 0755);
  const Ended ended = Launch(m_login, {"logalyze"}, {"PATH=" + m_loginHome + "/bin:/usr/bin:/bin", "DISPLAY=:5"});
  EXPECT_FALSE(Exists(marker));
  // Whether the start succeeds depends on the system's own xauth, so the result is checked only
  // where that is installed.
  if (access(c_szXauth, X_OK) == 0) {
    EXPECT_EQ(0, ended.code) << ended.err;
    EXPECT_TRUE(Probe(ended.out).ran);
  }
}

TEST_F(LauncherEndToEndTest, AnUntrustedConfigurationFileIsRefusedBeforeAnythingIsMade) {
  Dir(m_tree + "/rootplace", 0, 0700);
  const std::string conf = m_install + "/conf/pelmo.properties";
  const std::string instanceConf = m_install + "/conf/" + m_instance + "/pelmo.properties";
  const uid_t login = getpwnam(m_login.c_str())->pw_uid;
  const std::string setting = "DATA_DIR=" + m_tree + "/rootplace\n";
  // plant writes the one file of the case, and refused is the path the error message has to name.
  // The files all carry the same setting, so only their owner, mode or kind can make the
  // difference to the accepted file at the end.
  const struct {
    const char* what;
    std::function<void()> plant;
    std::string refused;
    std::vector<std::string> args;
  } cases[] = {
      {"group-writable", [&] { File(conf, setting, m_instanceUid, 0664); }, conf, {"logalyze"}},
      {"group-writable, -nowarnings", [&] { File(conf, setting, m_instanceUid, 0664); }, conf,
       {"-nowarnings", "-mkdatadir"}},
      {"the login user's", [&] { File(conf, setting, login, 0644); }, conf, {"-mkdatadir"}},
      {"a link to a root file",
       [&] {
         // The target alone would be acceptable, being root's with mode 0644. The link to it
         // belongs to the instance user and is refused for being a link.
         File(m_tree + "/rootconf", setting, 0, 0644);
         Link(m_tree + "/rootconf", conf, m_instanceUid);
       },
       conf, {"logalyze"}},
      {"the instance's, group-writable",
       [&] {
         Dir(m_install + "/conf/" + m_instance, m_instanceUid, 0755);
         File(instanceConf, setting, m_instanceUid, 0620);
       },
       instanceConf, {"logalyze"}},
  };
  for (const auto& c : cases) {
    c.plant();
    const Ended ended = Launch(m_login, c.args);
    EXPECT_EQ(1, ended.code) << c.what;
    EXPECT_EQ("Configuration file is not secure: " + c.refused + "\n\n", ended.err) << c.what;
    EXPECT_FALSE(Probe(ended.out).ran) << c.what;
    EXPECT_FALSE(Exists(m_tree + "/rootplace/" + m_instance)) << c.what;
    // The default place stays unmade too: a refused file stops the launcher and does not make it
    // go on as if there were no configuration.
    EXPECT_FALSE(Exists(m_install + "/data")) << c.what;
    // Owner and mode are checked because taking the directory as a data directory could have
    // changed both without making anything inside it.
    EXPECT_EQ(0u, StatOf(m_tree + "/rootplace").st_uid) << c.what;
    EXPECT_EQ(040700u, StatOf(m_tree + "/rootplace").st_mode) << c.what;
    // A case plants only one of the two files; removing both leaves the next case with its own
    // alone.
    unlink(conf.c_str());
    unlink(instanceConf.c_str());
  }
  // The same setting in a file of root's is taken, and made by root.
  File(conf, setting, 0, 0644);
  const Ended trusted = Launch(m_login, {"-mkdatadir"});
  EXPECT_EQ(0, trusted.code) << trusted.err;
  EXPECT_EQ(m_instanceUid, StatOf(m_tree + "/rootplace/" + m_instance).st_uid);
}

// A data directory that a file of the instance user names is made with the
// instance user's rights only, after root is given up: where that user
// could make it anyway, never inside a place only root may enter or write.
TEST_F(LauncherEndToEndTest, ADataDirectoryTheInstanceUsersFileNamesIsMadeWithItsRights) {
  // Three places that differ in what the instance user may do there: not even look inside, look
  // but not make anything, and do everything.
  Dir(m_tree + "/rootplace", 0, 0700);
  Dir(m_tree + "/rootopen", 0, 0755);
  Dir(m_tree + "/instplace", m_instanceUid, 0755);
  Dir(m_install + "/conf/" + m_instance, m_instanceUid, 0755);
  const std::string conf = m_install + "/conf/pelmo.properties";
  const std::string instanceConf = m_install + "/conf/" + m_instance + "/pelmo.properties";
  const struct {
    const char* what;
    // The two files are read differently. DATA_DIR in the installation's file names a parent to
    // which the instance's name is added, so the first message ends in "/rootplace/" and that
    // name; in the instance's own file it names the data directory itself.
    std::string file;  // the instance user's
    std::string dataDir;
    std::vector<std::string> args;
    std::string message;  // empty: made
  } cases[] = {
      {"the installation's file, into a root-only place", conf, m_tree + "/rootplace", {"-mkdatadir"},
       "stat() error: Permission denied\non: " + m_tree + "/rootplace/" + m_instance + "\n"},
      {"the instance's file, into a root-only place", instanceConf, m_tree + "/rootplace/qev", {"logalyze"},
       "stat() error: Permission denied\non: " + m_tree + "/rootplace/qev\n"},
      {"the instance's file, below a place only root may write", instanceConf, m_tree + "/rootopen/qev/deep",
       {"-mkdatadir"}, "Cannot create system data directory: " + m_tree + "/rootopen/qev\n"},
      {"the instance's file, a place of its own", instanceConf, m_tree + "/instplace/a/b", {"logalyze"}, ""},
  };
  // In the closed place already the stat call fails, as its 0700 forbids searching it. In the open
  // one the lookup works and the first missing directory cannot be made, so the message names
  // ".../qev" and not ".../qev/deep".
  for (const auto& c : cases) {
    File(c.file, "DATA_DIR=" + c.dataDir + "\n", m_instanceUid, 0644);
    const Ended ended = Launch(m_login, c.args);
    unlink(c.file.c_str());
    EXPECT_EQ(c.message.empty() ? 0 : 1, ended.code) << c.what;
    EXPECT_EQ(c.message, ended.err) << c.what;
    EXPECT_EQ(c.message.empty(), Probe(ended.out).ran) << c.what;
    if (c.message.empty()) {
      EXPECT_EQ(c.dataDir, Probe(ended.out).cwd) << c.what;
    }
  }
  for (const std::string& refused :
       {"/rootplace/" + m_instance, std::string("/rootplace/qev"), std::string("/rootopen/qev")})
    EXPECT_FALSE(Exists(m_tree + refused)) << refused;
  EXPECT_EQ(040700u, StatOf(m_tree + "/rootplace").st_mode);
  EXPECT_EQ(040755u, StatOf(m_tree + "/rootopen").st_mode);
  // No refused case fell back to the default place.
  EXPECT_FALSE(Exists(m_install + "/data"));
  // Made, the directories are the instance user's, none of them root's.
  const std::string made = m_tree + "/instplace/a/b";
  // Missing parents are made too, with 0755, while only the last directory gets the closed mode
  // 0750.
  EXPECT_EQ(m_instanceUid, StatOf(m_tree + "/instplace/a").st_uid);
  EXPECT_EQ(040755u, StatOf(m_tree + "/instplace/a").st_mode);
  EXPECT_EQ(m_instanceUid, StatOf(made).st_uid);
  EXPECT_EQ(040750u, StatOf(made).st_mode);
}

// A small file of nested references would ask for gigabytes (or hours) while
// root: the value is refused with a message, in little memory.
TEST_F(LauncherEndToEndTest, NestedReferencesInAConfigurationFileAreRefusedInLittleMemory) {
  Dir(m_install + "/conf/" + m_instance, m_instanceUid, 0755);
  const std::string instanceConf = m_install + "/conf/" + m_instance + "/pelmo.properties";
  // 64 << 20 is 67108864 bytes, or 64 MiB of address space. It stays set for both rounds of this
  // test only, since GoogleTest makes a new fixture object for each test.
  m_memoryCap = 64 << 20;
  for (const char* last : {"xxxxxxxxxx", ""}) {
    File(instanceConf, qevtest::NestedReferences("a", 5, 200, last) + "DATA_DIR={a0}\n", m_instanceUid, 0644);
    const Ended ended = Launch(m_login, {"logalyze"});
    // An exit code of 1 shows an orderly refusal; a launcher ended by a signal, as after an abort
    // for lack of memory, would give -1.
    EXPECT_EQ(1, ended.code) << last;
    EXPECT_EQ("Configuration value is too long when expanded: DATA_DIR\n", ended.err) << last;
    EXPECT_FALSE(Probe(ended.out).ran) << last;
    EXPECT_FALSE(Exists(m_install + "/data")) << last;
  }
}

TEST_F(LauncherEndToEndTest, ALinkWhereTheDataDirectoryGoesIsNotFollowed) {
  Dir(m_tree + "/victim", 0, 0700);
  // The parent belongs to the instance user here, so that this user could have placed the link in
  // it.
  Dir(m_install + "/data", m_instanceUid, 0755);
  Link(m_tree + "/victim", DataDir(), m_instanceUid);
  for (const auto& args : {std::vector<std::string>{"-mkdatadir"}, std::vector<std::string>{"logalyze"}}) {
    const Ended ended = Launch(m_login, args);
    EXPECT_EQ(1, ended.code);
    EXPECT_EQ("Error: incorrect file type for: " + DataDir() + "\n", ended.err);
    EXPECT_FALSE(Probe(ended.out).ran);
  }
  // A link higher up: the data directory's parent.
  unlink(DataDir().c_str());
  // Works only once the link inside is gone, and it has to come first, because the new link takes
  // the place of this directory.
  rmdir((m_install + "/data").c_str());
  Link(m_tree + "/victim", m_install + "/data", m_instanceUid);
  const Ended parent = Launch(m_login, {"-mkdatadir"});
  EXPECT_EQ(1, parent.code);
  EXPECT_EQ("Error: incorrect file type for: " + m_install + "/data\n", parent.err);

  const struct stat victim = StatOf(m_tree + "/victim");
  // Had a link been followed, the target could have been given the instance user's ownership or a
  // data directory's mode, or have received a new directory.
  EXPECT_EQ(0u, victim.st_uid);
  EXPECT_EQ(040700u, victim.st_mode);
  EXPECT_FALSE(Exists(m_tree + "/victim/" + m_instance));
}

TEST_F(LauncherEndToEndTest, ALinkWhereTheXAuthorityGoesIsNotWrittenThrough) {
  if (access(c_szXauth, X_OK) != 0) GTEST_SKIP() << c_szXauth << " is not installed";
  LoginXauthority();
  const std::string victim = m_tree + "/victim-file";
  File(victim, "original", 0, 0600);
  const std::string handed = m_instanceHome + "/.Xauthdb2";
  Link(victim, handed, m_instanceUid);

  const Ended ended = Launch(m_login, {"logalyze"}, {"DISPLAY=:5"});
  // Unlike a link at the data directory, one at the authority file does not stop the start: the
  // program runs without XAUTHORITY.
  EXPECT_EQ(0, ended.code) << ended.err;
  const Probe probe(ended.out);
  EXPECT_TRUE(probe.ran);
  EXPECT_FALSE(probe.Has("XAUTHORITY"));
  EXPECT_EQ("original", qevtest::ReadFile(victim));
  EXPECT_EQ(0u, StatOf(victim).st_uid);
  EXPECT_EQ(0100600u, StatOf(victim).st_mode);
  // The link is still there, so it was neither followed nor replaced by a new file.
  EXPECT_TRUE(S_ISLNK(StatOf(handed).st_mode));
}

TEST_F(LauncherEndToEndTest, TheCallersLoaderAndRuntimeVariablesDoNotCross) {
  const Ended ended = Launch(m_login, {"logalyze"},
                             {"PATH=/caller/bin:/usr/bin:/bin", "LD_PRELOAD=" + m_tree + "/evil.so",
                              "LD_LIBRARY_PATH=/caller/lib", "JAVA_TOOL_OPTIONS=-javaagent:/caller/agent.jar",
                              "_JAVA_OPTIONS=-Dx=y", "BASH_ENV=/caller/rc", "REGISTRATOR_FILE=/caller/trace",
                              "BLCONF=y", "DB2NODE=3", "CLASSPATH=/caller/classes", "LANG=C.UTF-8",
                              "DSMI_DIR=/opt/tsm/api64", "XAUTHORITY=/caller/xauth"});
  ASSERT_EQ(0, ended.code) << ended.err;
  const Probe probe(ended.out);
  ASSERT_TRUE(probe.ran);
  // These have to be absent altogether. The three variables checked next do exist, but with values
  // the launcher made itself, and LANG is the one that crosses unchanged.
  for (const char* gone : {"LD_PRELOAD", "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "BASH_ENV", "REGISTRATOR_FILE",
                           "BLCONF", "DB2NODE", "XAUTHORITY", "DSMI_DIR"})
    EXPECT_FALSE(probe.Has(gone)) << gone;
  EXPECT_EQ(m_install + "/lib:" + m_instanceHome + "/sqllib/lib", probe.Env("LD_LIBRARY_PATH"));
  EXPECT_EQ(m_bin + ":/usr/local/bin:/usr/bin:/bin", probe.Env("PATH"));
  EXPECT_EQ(m_install + "/lib/pelmo.jar", probe.Env("CLASSPATH"));
  EXPECT_EQ("C.UTF-8", probe.Env("LANG"));
}

// What the login user puts on PATH or CLASSPATH would run as the instance
// user: a program the started script calls by name, a JAR that declares a
// driver the VM loads. Neither is reached; DSMI_DIR is the instance's own.
TEST_F(LauncherEndToEndTest, TheCallersPathAndClassPathDoNotReachTheProgram) {
  const uid_t login = getpwnam(m_login.c_str())->pw_uid;
  Dir(m_tree + "/userbin", login, 0755);
  // If the script below found this one first on its PATH, its output would be "planted" in place
  // of "real".
  File(m_tree + "/userbin/basename", "#!/bin/sh\necho planted\n", login, 0755);
  File(m_tree + "/userbin/driver.jar", "PK", login, 0644);
  // Calls basename by name only, so the PATH it was given decides which program runs.
  File(m_bin + "/nameof", "#!/bin/sh\nbasename /a/real\n", m_instanceUid, 0755);
  const std::vector<std::string> env{"PATH=" + m_tree + "/userbin:/usr/bin:/bin",
                                     "CLASSPATH=" + m_tree + "/userbin/driver.jar:" + m_tree + "/userbin",
                                     "DSMI_DIR=" + m_tree + "/userbin"};

  const Ended script = Launch(m_login, {"nameof"}, env);
  EXPECT_EQ(0, script.code) << script.err;
  EXPECT_EQ("real\n", script.out);

  const Ended ended = Launch(m_login, {"logalyze"}, env);
  ASSERT_EQ(0, ended.code) << ended.err;
  const Probe probe(ended.out);
  EXPECT_EQ(m_bin + ":/usr/local/bin:/usr/bin:/bin", probe.Env("PATH"));
  EXPECT_EQ(m_install + "/lib/pelmo.jar", probe.Env("CLASSPATH"));
  EXPECT_FALSE(probe.Has("DSMI_DIR"));

  // The instance's configuration names the DSMI directory.
  Dir(m_install + "/conf/" + m_instance, m_instanceUid, 0755);
  File(m_install + "/conf/" + m_instance + "/pelmo.properties", "DSMI_DIR=/opt/tsm/api64\n", m_instanceUid, 0644);
  const Ended configured = Launch(m_login, {"logalyze"}, env);
  ASSERT_EQ(0, configured.code) << configured.err;
  // The trailing 64 of the configured "/opt/tsm/api64" is dropped before the value is passed on,
  // and the caller's own DSMI_DIR does not win over the configured one.
  EXPECT_EQ("/opt/tsm/api", Probe(configured.out).Env("DSMI_DIR"));
}

// Started by the instance user itself, without root rights, nothing crosses
// between users: the caller's environment is kept (what a GUI needs above
// all), apart from the variables the launcher sets.
TEST_F(LauncherEndToEndTest, WithoutRootRightsTheCallersEnvironmentIsKept) {
  // Without root rights the data directory must be there already.
  Dir(m_install + "/data", m_instanceUid, 0755);
  Dir(DataDir(), m_instanceUid, 0750);
  Copy(QEV_INSTLAUNCH, m_bin + "/instlaunch-user", 0, 0755);
  const std::string setuid = m_self;
  m_self = m_bin + "/instlaunch-user";
  // Variables expected to arrive exactly as given. Those in env below are the ones the launcher
  // changes, replaces or drops.
  const std::map<std::string, std::string> kept{{"XAUTHORITY", m_instanceHome + "/.Xauthority"},
                                                {"JAVA_HOME", "/usr/lib/jvm/mine"},
                                                {"DB2CODEPAGE", "1208"},
                                                {"TMPDIR", m_instanceHome},
                                                {"USER", m_instance},
                                                {"LOGNAME", m_instance}};
  std::vector<std::string> env{"PATH=/caller/bin:/usr/bin:/bin", "CLASSPATH=/caller/classes",
                               "DSMI_DIR=/opt/tsm/api64", "LD_LIBRARY_PATH=/caller/lib", "DB2NODE=3"};
  for (const auto& [name, value] : kept) env.push_back(name + "=" + value);
  const Ended ended = Launch(m_instance, {"logalyze"}, env);
  m_self = setuid;
  ASSERT_EQ(0, ended.code) << ended.err;
  const Probe probe(ended.out);
  ASSERT_TRUE(probe.ran);
  for (const auto& [name, value] : kept) EXPECT_EQ(value, probe.Env(name.c_str())) << name;
  // The launcher's own directory goes in front of the caller's PATH, and its JAR in front of the
  // caller's CLASSPATH, where a start with root rights drops the caller's part. LD_LIBRARY_PATH is
  // replaced in both kinds of start.
  EXPECT_EQ(m_bin + ":/caller/bin:/usr/bin:/bin", probe.Env("PATH"));
  EXPECT_EQ(m_install + "/lib/pelmo.jar:/caller/classes", probe.Env("CLASSPATH"));
  EXPECT_EQ("/opt/tsm/api", probe.Env("DSMI_DIR"));
  EXPECT_EQ(m_install + "/lib:" + m_instanceHome + "/sqllib/lib", probe.Env("LD_LIBRARY_PATH"));
  EXPECT_EQ(m_instanceHome, probe.Env("HOME"));
  EXPECT_FALSE(probe.Has("DB2NODE"));
  // The program stays in the directory Launch started from, the user's home, whereas a start with
  // root rights moves it to the data directory.
  EXPECT_EQ(m_instanceHome, probe.cwd);
}

}  // namespace

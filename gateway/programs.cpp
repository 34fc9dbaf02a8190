// Starting external programs without a shell (see programs.h).
#include "programs.h"

#include <cerrno>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The environment passed on to the program is the current one, including any PATH that setenv
// changed earlier in the run.
extern char **environ;

pid_t startprogram(const char *const argv[], int infd, int outfd) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  bool ok = true;
  // dup2 is skipped when the descriptor already is standard input; a negative descriptor leaves
  // the inherited one in place.
  if (infd >= 0 && infd != STDIN_FILENO)
    ok = ok && posix_spawn_file_actions_adddup2(&actions, infd, STDIN_FILENO) == 0;
  if (outfd >= 0 && outfd != STDOUT_FILENO)
    ok = ok && posix_spawn_file_actions_adddup2(&actions, outfd, STDOUT_FILENO) == 0;
  // Open buffers, logs and spool files stay with the gateway.
  ok = ok && posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;
  // Set-user-id start (command 7): the program runs as the real user.
  if (geteuid() != getuid() || getegid() != getgid())
    ok = ok && posix_spawnattr_setflags(&attr, POSIX_SPAWN_RESETIDS) == 0;
  pid_t pid = -1;
  if (ok) {
    // stdout is flushed first, so text the gateway has buffered comes out before anything the
    // child writes to the same output.
    fflush(stdout);
    if (posix_spawnp(&pid, argv[0], &actions, &attr, const_cast<char *const *>(argv), environ) != 0)
      pid = -1;
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int waitprogram(pid_t pid) {
  int status;
  // waitpid is retried after EINTR, so a signal arriving during the wait does not lose the child's
  // status.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A killed program reports 128 plus the signal number, so SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

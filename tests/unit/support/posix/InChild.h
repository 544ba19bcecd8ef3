// Runs a call that might never return in a child process, so that it cannot
// hold up the suite.
#pragma once

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <functional>

namespace fixture {

// True when `call` returned true in a child process within `seconds`.
inline bool TrueWithin(int seconds, const std::function<bool()>& call) {
  const pid_t child = fork();
  if (child == 0) _exit(call() ? 0 : 1);
  for (int i = 0; i < seconds * 100; ++i) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child)
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    usleep(10000);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return false;
}

}  // namespace fixture

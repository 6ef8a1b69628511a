#include "tool/io/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "tool/io/Errors.h"

extern char** environ;

namespace zavrine::tool {

namespace {

// The signals that end this process by default and that a terminal or a user sends it:
// the child, in a group of its own, would outlive it (the terminal's quit key reaches
// its foreground group only).
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
volatile std::sig_atomic_t gEndingSignal = 0;

extern "C" void NoteEndingSignal(int signal) { gEndingSignal = signal; }

// A pipe whose ends are closed when it goes out of scope, or before, one by one. Both
// are closed on exec: the child gets its write end only as the stream it is made.
class TPipe {
 public:
  TPipe() {
    if (::pipe2(FFds, O_CLOEXEC) != 0) throw RunError(std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  ~TPipe() {
    CloseWrite();
    if (FFds[0] >= 0) ::close(FFds[0]);
  }
  TPipe(const TPipe&) = delete;
  TPipe& operator=(const TPipe&) = delete;
  int Read() const { return FFds[0]; }
  int Write() const { return FFds[1]; }
  void CloseWrite() {
    if (FFds[1] >= 0) ::close(FFds[1]);
    FFds[1] = -1;
  }

 private:
  int FFds[2] = {-1, -1};
};

// The ending signals noted, not obeyed, for the lifetime: they are held but during the
// wait for the child's output, which lets them in and returns at once. One the caller
// ignores (nohup, a background job's SIGINT) stays ignored.
class TEndingSignalsNoted {
 public:
  TEndingSignalsNoted() {
    gEndingSignal = 0;
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kEndingSignals) sigaddset(&set, signal);
    ::pthread_sigmask(SIG_BLOCK, &set, &FMask);
    // A caller that ignores SIGCHLD would have the child reaped unseen, its end unknown.
    struct sigaction child {};
    child.sa_handler = SIG_DFL;
    sigemptyset(&child.sa_mask);
    ::sigaction(SIGCHLD, &child, &FPreviousChild);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      ::sigaction(kEndingSignals[i], nullptr, &FPrevious[i]);
      if (FPrevious[i].sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_handler = NoteEndingSignal;
      sigemptyset(&action.sa_mask);
      ::sigaction(kEndingSignals[i], &action, nullptr);
    }
  }
  ~TEndingSignalsNoted() { Restore(); }
  // The caller's actions and mask again.
  void Restore() {
    if (FRestored) return;
    FRestored = true;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &FPrevious[i], nullptr);
    ::sigaction(SIGCHLD, &FPreviousChild, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &FMask, nullptr);
  }
  TEndingSignalsNoted(const TEndingSignalsNoted&) = delete;
  TEndingSignalsNoted& operator=(const TEndingSignalsNoted&) = delete;
  // The mask the caller had: the child starts with it, and the wait lets the signals in.
  const sigset_t& Mask() const { return FMask; }

 private:
  bool FRestored = false;
  sigset_t FMask;
  struct sigaction FPrevious[std::size(kEndingSignals)];
  struct sigaction FPreviousChild;
};

void KillGroup(pid_t child) {
  ::kill(-child, SIGKILL);
  ::kill(child, SIGKILL);  // where the group could not be made
}

// Whether the child has ended; it stays a zombie, so that its id, and so its group's,
// cannot be taken by another process until it is reaped.
bool HasEnded(pid_t child) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT | WNOHANG) != 0)
    if (errno != EINTR) return true;  // no child to wait for: nothing left to wait for either
  return info.si_pid == child;
}

// Its wait status; -1 where it cannot be had.
int Reap(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status;
}

}  // namespace

TChildRun RunChild(const std::vector<std::string>& argv, std::chrono::milliseconds timeout, std::size_t maxOut,
                   std::size_t maxErr) {
  std::vector<char*> words;
  for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  TPipe out, err;

  TEndingSignalsNoted noted;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.Write(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.Write(), STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : kEndingSignals) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &noted.Mask());
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t child = 0;
  const int failed = ::posix_spawn(&child, words[0], &actions, &attributes, words.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) throw RunError("cannot run " + argv[0] + ": " + std::strerror(failed));
  out.CloseWrite();
  err.CloseWrite();

  TChildRun run;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool outOpen = true, errOpen = true, killed = false;
  char chunk[1 << 16];
  while (outOpen || errOpen) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero()) {
      run.End = TChildRun::TEnd::TimedOut;
      killed = true;
      break;
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec wait{.tv_sec = static_cast<time_t>(ns / 1'000'000'000),
                        .tv_nsec = static_cast<long>(ns % 1'000'000'000)};
    pollfd fds[2] = {{.fd = outOpen ? out.Read() : -1, .events = POLLIN, .revents = 0},
                     {.fd = errOpen ? err.Read() : -1, .events = POLLIN, .revents = 0}};
    const int ready = ::ppoll(fds, 2, &wait, &noted.Mask());
    if (gEndingSignal != 0) {
      KillGroup(child);
      Reap(child);
      // Back to the caller's actions, then the signal again: it ends this process as it
      // would have.
      noted.Restore();
      ::raise(gEndingSignal);
      throw RunError(argv[0] + " was stopped: this process was told to end");
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      KillGroup(child);
      Reap(child);
      throw RunError(std::string("cannot wait for ") + argv[0] + ": " + std::strerror(errno));
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        (i == 0 ? outOpen : errOpen) = false;
        continue;
      }
      const auto bytes = static_cast<std::size_t>(got);
      if (i == 0) {
        run.Out.append(chunk, bytes);
        if (run.Out.size() > maxOut) {
          run.End = TChildRun::TEnd::TooMuchOutput;
          killed = true;
        }
      } else if (run.Err.size() < maxErr) {
        run.Err.append(chunk, std::min(bytes, maxErr - run.Err.size()));
      }
    }
    if (killed) break;
  }
  if (killed) KillGroup(child);
  // Its output has ended; the child itself may linger a little, but not past the
  // deadline.
  while (!killed && !HasEnded(child)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      run.End = TChildRun::TEnd::TimedOut;
      killed = true;
      KillGroup(child);
      break;
    }
    ::usleep(1000);
  }
  // What it started and left running (its stdio let go) ends with it: the group is
  // still its own while it is a zombie.
  if (!killed) ::kill(-child, SIGKILL);
  const int status = Reap(child);
  if (killed) return run;
  if (status == -1) {
    const int error = errno;
    throw RunError(std::string("cannot wait for ") + argv[0] + ": " + std::strerror(error));
  }
  if (WIFSIGNALED(status)) {
    run.End = TChildRun::TEnd::Signalled;
    run.Status = WTERMSIG(status);
  } else {
    run.Status = WEXITSTATUS(status);
  }
  return run;
}

std::string ChildEndText(const TChildRun& run, std::chrono::milliseconds timeout, std::size_t maxOut) {
  switch (run.End) {
    case TChildRun::TEnd::Exited:
      return "exited with status " + std::to_string(run.Status);
    case TChildRun::TEnd::Signalled: {
      const char* name = ::strsignal(run.Status);
      return "was killed by signal " + std::to_string(run.Status) + (name ? std::string(" (") + name + ")" : "");
    }
    case TChildRun::TEnd::TimedOut: {
      const double seconds = static_cast<double>(timeout.count()) / 1000.0;
      return "ran longer than " + std::to_string(static_cast<long long>(seconds)) + " s and was killed";
    }
    case TChildRun::TEnd::TooMuchOutput:
      break;
  }
  return "printed more than " + std::to_string(maxOut >> 20) + " MiB and was killed";
}

}  // namespace zavrine::tool

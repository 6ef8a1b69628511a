// Runs a command beside a Unix socket that takes connections and never answers them:
//   MuteServer accepting|full PATH COMMAND [ARGUMENT...]
// PATH is a file's path, or "@name" for a name in the abstract namespace. "accepting"
// queues every connection and never reads from it; "full" has its queue filled, so a
// further connection waits for room that never comes. The exit status is the command's,
// or 128 plus the signal that ended it.
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 4 || (std::strcmp(argv[1], "accepting") != 0 && std::strcmp(argv[1], "full") != 0)) {
    std::fprintf(stderr, "usage: MuteServer accepting|full PATH COMMAND [ARGUMENT...]\n");
    return 2;
  }
  const bool full = std::strcmp(argv[1], "full") == 0;
  const std::string path = argv[2];
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    std::fprintf(stderr, "MuteServer: no room for the path %s\n", path.c_str());
    return 2;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  if (path[0] == '@')
    address.sun_path[0] = '\0';
  else
    ::unlink(path.c_str());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(listener, full ? 0 : 64) != 0) {
    std::perror("MuteServer: listen");
    return 2;
  }
  if (full) {
    // A queue of length 0 holds one connection that is never taken.
    const int filler = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (filler < 0 || ::connect(filler, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
      std::perror("MuteServer: fill");
      return 2;
    }
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::execvp(argv[3], argv + 3);
    std::perror("MuteServer: exec");
    _exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  if (path[0] != '@') ::unlink(path.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

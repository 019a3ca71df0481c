#pragma once
// A node stand-in as a child process: its first line on stdout is its JSON description; it
// ends when its stdin closes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <nlohmann/json.hpp>

extern char** environ;

namespace kavel::testing {

class NodeStandin {
 public:
  // The description it printed; not an object when it did not start.
  nlohmann::json start(std::string script) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return nullptr;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return nullptr;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    char node[] = "node";
    char* argv[] = {node, script.data(), nullptr};
    const bool spawned = posix_spawnp(&pid_, "node", &fa, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    to_child_ = in[1];
    std::string line;
    char c;
    while (spawned && read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    if (!spawned) pid_ = 0;
    return nlohmann::json::parse(line, nullptr, false);
  }

  void stop() {
    if (to_child_ >= 0) close(to_child_);
    to_child_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  int to_child_ = -1;
};

}  // namespace kavel::testing

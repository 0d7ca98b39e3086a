#include "harness/linux_tcp_sockets.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

namespace skribel::testing {

namespace {

// One line of /proc/net/tcp or tcp6: "sl local rem st tx_queue:rx_queue tr:when retrnsmt uid
// timeout inode ...", addresses as hexadecimal "ADDRESS:PORT".
struct TcpSocket {
  int localPort = 0;
  int remotePort = 0;
  int state = 0;  // 0x0A: listening
  long receiveQueue = 0;
  unsigned long inode = 0;
};

void forEachSocket(const std::function<void(const TcpSocket&)>& visit) {
  const auto port = [](const std::string& address) {
    return std::stoi(address.substr(address.rfind(':') + 1), nullptr, 16);
  };
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
      TcpSocket socket;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> socket.inode)) {
        continue;
      }
      socket.localPort = port(local);
      socket.remotePort = port(remote);
      socket.state = std::stoi(state, nullptr, 16);
      socket.receiveQueue = std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
      visit(socket);
    }
  }
}

template <class Condition>
bool within10Seconds(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

bool readByServer(const HttpClient& client, int serverPort) {
  const int clientPort = client.localPort();
  bool found = false, read = false;  // not found: not accepted yet
  forEachSocket([&](const TcpSocket& socket) {
    if (socket.localPort == serverPort && socket.remotePort == clientPort) {
      found = true;
      read = socket.receiveQueue == 0;
    }
  });
  return found && read;
}

bool waitUntilReadByServer(const HttpClient& client, int serverPort) {
  return within10Seconds([&] { return readByServer(client, serverPort); });
}

bool listening(pid_t pid, int port) {
  std::set<unsigned long> inodes;  // of the process's sockets, from links "socket:[INODE]"
  std::error_code error;
  const std::filesystem::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.starts_with("socket:[")) inodes.insert(std::stoul(target.substr(8)));
  }
  bool found = false;
  forEachSocket([&](const TcpSocket& socket) {
    found =
        found || (socket.state == 0x0A && socket.localPort == port && inodes.count(socket.inode));
  });
  return found;
}

bool waitUntilListening(pid_t pid, int port) {
  return within10Seconds([&] { return listening(pid, port); });
}

bool waitUntilNotListening(pid_t pid, int port) {
  return within10Seconds([&] { return !listening(pid, port); });
}

}  // namespace skribel::testing

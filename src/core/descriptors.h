#pragma once

#include <cstddef>
#include <mutex>
#include <optional>

namespace skribel {

// New descriptors that no child process inherits. macOS can make neither a pipe nor a socket
// close-on-exec in one step, and a child started by another thread between the two steps would
// keep the descriptor open: the reader of a pipe whose write end a child holds never sees its
// end. The two steps and the process runner's spawns therefore take turns under one lock.

// Held while a child is started, so that it inherits no descriptor made but not yet marked.
std::unique_lock<std::mutex> holdSpawnTurn();

// A pipe with both ends close-on-exec: 0, or -1 with errno set and nothing left open.
int openPipe(int ends[2]);

// socket(2) made close-on-exec: the descriptor, or -1 with errno set.
int openSocket(int family, int type, int protocol = 0);

// Closes a socket that this program opened, keeping errno.
void closeSocket(int socket);

// Makes a socket that was opened elsewhere (Asio accepts without the flag) one that no child
// process inherits.
void keepFromChildren(int socket);

// A second descriptor of a listening socket, kept from children, or -1 with errno set.
int duplicateSocket(int socket);

// How many acceptors, each on a network thread of its own, may share one listening socket:
// `wanted` where a socket can be duplicated for each; one on Windows, where the completion
// port of one thread takes a socket for good.
std::size_t listenerShares(std::size_t wanted);

// The most descriptors the process may hold open at once, where the system sets a limit.
std::optional<std::size_t> openDescriptorLimit();

}  // namespace skribel

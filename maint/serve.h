#pragma once
// duskwork --serve: the host's side of the nodes' nightly events. It waits
// in the board's home directory for the requests that night.bat writes
// (store/nightbridge.h), runs "duskwork N" or "duskwork N p" for the node
// that asked, one night at a time, and answers each request.

#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Another --serve holds this board (the same code as a busy night).
inline constexpr int kExitServeBusy = 253;
// A full night waits at most this long for the nodes due to ask.
inline constexpr int kDefaultIdleWaitSeconds = 120;
// The nodes that asked within this time before node 1 are due to ask
// again (the last night's), unless --nodes names them.
inline constexpr int kRememberedNodeHours = 36;

struct ServeOptions {
  int idle_wait_seconds = kDefaultIdleWaitSeconds;  // --wait S
  bool nodes_named = false;                         // --nodes given
  std::vector<char> nodes;                          // --nodes 2,3: the other nodes due to ask
};

// Reads --wait's value into options; returns why it is wrong, or "".
std::string ReadIdleWait(std::string_view text, ServeOptions& options);
// Reads --nodes' value ("2,3", "2 3", "23"; "" or "none": no other node);
// returns why it is wrong, or "".
std::string ReadNodeList(std::string_view text, ServeOptions& options);

// Serves until SIGTERM, SIGINT or SIGHUP. Returns 0 then, 254 without
// STATUS.DAT here, kExitServeBusy; host failures throw qp::DosError.
// Its log is standard error.
int ServeNights(const ServeOptions& options);

}  // namespace qm

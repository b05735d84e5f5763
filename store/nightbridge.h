#pragma once
// The files through which a node's nightly event asks the host for its
// night (night.bat on the board's side, duskwork --serve on the host's),
// all in the board's home directory:
//
//   NIGHTn.REQ    written by node n: its number and the packing switch
//                 ("2", "1 P"), nothing else
//   NIGHTn.ANS    the host's answer, a few lines of text the node shows
//                 before it removes both files
//   DUSKSERV.DAT  what the host keeps between nights: for each node the
//                 moment of its last request and the first line of its
//                 last answer (quarnell-check shows them)
//   DUSKSERV.RUN  the night under way, so that a host stopped during it
//                 never runs it a second time
//   DUSKSERV.LCK  the lock that keeps a second host process away

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

inline constexpr char kServeLockFile[] = "DUSKSERV.LCK";
inline constexpr char kServeStateFile[] = "DUSKSERV.DAT";
inline constexpr char kServeRunFile[] = "DUSKSERV.RUN";
inline constexpr char kServeOutputFile[] = "DUSKSERV.OUT";
inline constexpr char kRequestExtension[] = ".REQ";
inline constexpr char kAnswerExtension[] = ".ANS";
// The unit that runs the host's side as a service, where the sysop puts it.
inline constexpr char kServeUnitPath[] = "/etc/systemd/system/quarnell-duskwork-serve.service";

// night.bat gives up waiting after this long and says "no answer"; a
// request older than that is stale and is answered so, never run.
inline constexpr int kRequestTimeoutMinutes = 60;
// A request holds a digit, a blank, a letter and the line's end: anything
// longer is no request.
inline constexpr size_t kRequestMaxBytes = 16;

// A name in the home directory that is a request's or an answer's:
// "NIGHT" and one to three more letters or digits, then .REQ or .ANS
// (any case). node is the digit 1 to 9 for NIGHT1 to NIGHT9, 0 for a stem
// that names no node the board can have (NIGHT0, NIGHT10, NIGHTX).
struct BridgeName {
  std::string stem;  // upper case: "NIGHT2"
  char node = 0;
  bool request = false;  // .REQ; otherwise .ANS
};
std::optional<BridgeName> ReadBridgeName(std::string_view host_name);

// What a request's text asks: the node and whether to pack.
struct NightRequest {
  char node = 0;
  bool pack = false;
};
// Reads a request's bytes (as written by DOS: blanks, CR, LF and a final
// Ctrl-Z are allowed around the words) for the node its name stands for.
// Returns the request, or in `refusal` why it is none.
std::optional<NightRequest> ReadRequestText(std::string_view bytes, char named_node, std::string& refusal);

// One node in DUSKSERV.DAT.
struct NodeRecord {
  char node = 0;
  int64_t asked_at = 0;      // seconds since the epoch, of the host's file clock
  std::string answered_at;   // "MM/DD/YY HH:MM", local time of the answer; "-" before any
  std::string answer;        // the answer's first line
};
// The lines that do not read as a node's are left out.
std::vector<NodeRecord> ReadServeState(std::string_view text);
std::string WriteServeState(const std::vector<NodeRecord>& nodes);

}  // namespace qs

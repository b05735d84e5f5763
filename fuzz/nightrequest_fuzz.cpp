// The readers of the files that the nodes' night.bat and duskwork --serve
// exchange, on arbitrary bytes. Beyond "no crash": a request is read as a
// night only when it is the node its name stands for, with nothing but the
// switch P besides, so that nothing else in it can reach the night's command
// line; and DUSKSERV.DAT reads back as it was written.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "store/nightbridge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte chooses the request's name, the rest is its text.
  const std::string name = std::string("NIGHT") + bytes[0] + ".REQ";
  const std::optional<qs::BridgeName> bridge = qs::ReadBridgeName(name);
  const char named_node = bridge ? bridge->node : 0;
  std::string refusal;
  const std::optional<qs::NightRequest> request = qs::ReadRequestText(bytes.substr(1), named_node, refusal);
  if (request) {
    if (request->node < '1' || request->node > '9' || request->node != named_node || !refusal.empty()) std::abort();
    if (bytes.size() - 1 > qs::kRequestMaxBytes) std::abort();
    for (char c : bytes.substr(1)) {
      const bool allowed = c == request->node || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\x1a' ||
                           (request->pack && (c == 'p' || c == 'P'));
      if (!allowed) std::abort();
    }
  } else if (refusal.empty()) {
    std::abort();
  }

  // Any name: a request's or an answer's only with the stem it names.
  if (const std::optional<qs::BridgeName> any = qs::ReadBridgeName(bytes)) {
    if (!any->stem.starts_with("NIGHT") || any->stem.size() > 8) std::abort();
    if (any->node != 0 && any->stem.size() != 6) std::abort();
  }

  const std::string written = qs::WriteServeState(qs::ReadServeState(bytes));
  if (qs::WriteServeState(qs::ReadServeState(written)) != written) std::abort();
  return 0;
}

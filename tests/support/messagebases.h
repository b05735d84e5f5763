#pragma once
// Message bases built byte by byte for the tests: the .BRD and
// .MIX bytes of a list of messages, and random bases of every shape the
// packer meets (dead entries, entries without a header, protected messages,
// replies to earlier, later, dropped and missing messages, empty texts).

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/recordfile.h"
#include "store/msgbase.h"
#include "tests/support/records.h"

namespace qt::bases {

struct Message {
  uint32_t id = 0;
  uint32_t reply_to_id = 0;
  int16_t reply_index = -1;
  bool active = true;
  bool is_protected = false;
  bool no_header = false;  // HeaderPos -1
  std::vector<std::string> lines;
  int32_t text_length = -1;  // -1: the size of the stored text
  std::string raw_text;      // when set, the text bytes as stored, in place of the lines
};

// The text of a message as the .BRD holds it: each line as 0xFF, its length
// and its characters.
inline std::string StoredLines(const Message& message) {
  if (!message.raw_text.empty()) return message.raw_text;
  std::string text;
  for (const std::string& line : message.lines) {
    text += '\xff';
    text += static_cast<char>(line.size());
    text += line;
  }
  return text;
}

struct BaseBytes {
  std::string brd, mix;
  bool operator==(const BaseBytes&) const = default;
};

// Headers and lines in index order, with `gap` bytes of dead space before
// each header, as a board that has deleted and rewritten messages leaves.
inline BaseBytes Build(const std::vector<Message>& messages, size_t gap = 0) {
  BaseBytes base;
  for (const Message& message : messages) {
    auto entry = qc::ZeroRecord<qs::MessageIndexEntry>();
    entry.BlockA[0] = static_cast<uint8_t>(message.id);
    entry.MessageId.set(message.id);
    entry.ReplyToId.set(message.reply_to_id);
    entry.ReplyToIndex.set(message.reply_index);
    if (message.active) entry.EntryFlags.insert(qs::kActive);
    if (message.is_protected) entry.EntryFlags.insert(qs::kProtected);
    base.brd += std::string(gap, '\x5a');
    entry.HeaderPos.set(message.no_header ? -1 : static_cast<int32_t>(base.brd.size()));
    const std::string text = StoredLines(message);
    auto header = qc::ZeroRecord<qs::MessageHeader>();
    header.BlockA[1] = 7;
    header.TextPos.set(static_cast<int32_t>(base.brd.size() + sizeof header));
    header.TextLength.set(message.text_length >= 0 ? message.text_length : static_cast<int32_t>(text.size()));
    base.brd += BytesOf(header) + text;
    base.mix += BytesOf(entry);
  }
  return base;
}

// A base of `count` entries drawn from the seed. Every message has at least
// one line (an empty text is one empty line), so that every base is well
// formed; ids repeat now and then, as a board's renumbering leaves them.
inline std::vector<Message> RandomMessages(uint32_t seed, int count) {
  std::mt19937 random(seed);
  auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  std::vector<Message> messages;
  for (int i = 0; i < count; ++i) {
    Message message;
    message.id = 100 + static_cast<uint32_t>(i) - (chance(5) ? 1 : 0);
    message.active = !chance(30);
    message.no_header = chance(5);
    message.is_protected = chance(10);
    if (chance(50)) {
      // earlier, later or missing messages
      int target = static_cast<int>(random() % static_cast<uint32_t>(count + 5));
      message.reply_to_id = 100 + static_cast<uint32_t>(target);
      message.reply_index = static_cast<int16_t>(target < count ? target : -1);
      if (chance(10)) message.reply_index = -1;
    }
    int lines = chance(5) ? 1 : 1 + static_cast<int>(random() % 12);
    for (int k = 0; k < lines; ++k) message.lines.push_back(std::string(random() % 80, static_cast<char>('a' + k)));
    if (chance(5)) message.lines = {""};
    messages.push_back(message);
  }
  return messages;
}

}  // namespace qt::bases

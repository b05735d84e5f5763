#pragma once
// Message bases: BOARDS.DAT, and for each base a pair of files in the MSGS
// directory, B.BRD (headers and text lines at the positions the index names)
// and B.MIX (one 26-byte entry per stored message, oldest first).
//
// The four transfer operations move one header or one text line each, inside
// a multitasker critical region, so that the board's nodes are held off only
// for that one transfer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bitsets.h"
#include "common/le.h"
#include "common/shortstring.h"
#include "platform/dosfile.h"

namespace qs {

// The file's name in GFILES, as it is written and opened.
inline constexpr char kBoardsFile[] = "boards.dat";

// The private mail base in MSGS, which the pack takes before every board.
inline constexpr char kPrivateMailBase[] = "email";

// One board of BOARDS.DAT. Only BaseName and MaxMessages are read here; the
// rest is the board's own and carried unchanged.
struct BoardRecord {
  qc::ShortString<40> BoardTitle;
  qc::ShortString<8> BaseName;  // file name of the base, without extension
  uint8_t BlockA[4];
  qc::ShortString<40> TextB;
  qc::ShortString<20> TextC;
  qc::ShortString<20> TextD;    // "vv" by default
  qc::ShortString<20> TextE;    // "%" by default
  qc::LeU16 MaxMessages;        // 0: no limit
  uint8_t ByteF;
  uint8_t ByteG;
  uint8_t BlockH[20];
  qc::WordSet SetI;             // elements 5, 6, 8..11 by default
  qc::LeI16 WordJ;
  qc::LeI16 WordK;
  qc::LeI16 WordL;              // 1 by default
  qc::ShortString<50> OriginLine;
  uint8_t BlockM[4];            // copied from the network record: 1, 3, 9, 5
  uint8_t BlockN[8];
  uint8_t BlockO[3];
};
static_assert(sizeof(BoardRecord) == 256);
static_assert(offsetof(BoardRecord, BoardTitle) == 0);
static_assert(offsetof(BoardRecord, BaseName) == 41);
static_assert(offsetof(BoardRecord, BlockA) == 50);
static_assert(offsetof(BoardRecord, TextB) == 54);
static_assert(offsetof(BoardRecord, TextC) == 95);
static_assert(offsetof(BoardRecord, TextD) == 116);
static_assert(offsetof(BoardRecord, TextE) == 137);
static_assert(offsetof(BoardRecord, MaxMessages) == 158);
static_assert(offsetof(BoardRecord, ByteF) == 160);
static_assert(offsetof(BoardRecord, ByteG) == 161);
static_assert(offsetof(BoardRecord, BlockH) == 162);
static_assert(offsetof(BoardRecord, SetI) == 182);
static_assert(offsetof(BoardRecord, WordJ) == 184);
static_assert(offsetof(BoardRecord, WordK) == 186);
static_assert(offsetof(BoardRecord, WordL) == 188);
static_assert(offsetof(BoardRecord, OriginLine) == 190);
static_assert(offsetof(BoardRecord, BlockM) == 241);
static_assert(offsetof(BoardRecord, BlockN) == 245);
static_assert(offsetof(BoardRecord, BlockO) == 253);

// One base the pack takes.
struct ListedBase {
  std::string base_name;     // BaseName as stored (kPrivateMailBase for the private mail)
  int32_t max_messages = 0;  // MaxMessages, 0 for no limit; always 0 for the private mail
  uint32_t board = 0;        // its record's number in BOARDS.DAT from 1 ("Board #n"); 0 for the private mail
};

// The bases the pack takes, in its order: the private mail first, then the
// base of every whole record of BOARDS.DAT in GFILES, in the file's order, a
// base listed twice as often as it is listed. Names are as stored: whether
// one can be packed at all is qs::IsPackableStem's question. A BOARDS.DAT
// that cannot be opened or read is its DosError.
std::vector<ListedBase> BasesThePackTakes(std::string_view gfiles_path);

// Bits of MessageIndexEntry::EntryFlags.
enum EntryFlag : int {
  kActive = 0,     // cleared: deleted, dropped by the next pack
  kProtected = 3,  // never dropped to meet MaxMessages
};

struct MessageIndexEntry {
  uint8_t BlockA[2];
  qc::LeI32 HeaderPos;  // -1: the entry holds no message
  qc::LeU32 MessageId;
  qc::LeU32 ReplyToId;
  uint8_t BlockB[7];
  qc::ByteSet EntryFlags;
  qc::LeI16 ReplyToIndex;  // index in the same .MIX of the entry replied to; -1 none
  uint8_t BlockC[2];
};
static_assert(sizeof(MessageIndexEntry) == 26);
static_assert(offsetof(MessageIndexEntry, BlockA) == 0);
static_assert(offsetof(MessageIndexEntry, HeaderPos) == 2);
static_assert(offsetof(MessageIndexEntry, MessageId) == 6);
static_assert(offsetof(MessageIndexEntry, ReplyToId) == 10);
static_assert(offsetof(MessageIndexEntry, BlockB) == 14);
static_assert(offsetof(MessageIndexEntry, EntryFlags) == 21);
static_assert(offsetof(MessageIndexEntry, ReplyToIndex) == 22);
static_assert(offsetof(MessageIndexEntry, BlockC) == 24);

struct MessageHeader {
  uint8_t BlockA[4];
  qc::LeI32 TextPos;     // .BRD position of the first text line
  qc::LeI32 TextLength;  // bytes of all the message's text lines together
  uint8_t BlockB[321];
};
static_assert(sizeof(MessageHeader) == 333);
static_assert(offsetof(MessageHeader, BlockA) == 0);
static_assert(offsetof(MessageHeader, TextPos) == 4);
static_assert(offsetof(MessageHeader, TextLength) == 8);
static_assert(offsetof(MessageHeader, BlockB) == 12);

// The line buffer. Stored as the byte 255, the length byte and the characters.
using TextLine = qc::ShortString<255>;
constexpr uint8_t kTextLineMark = 255;

// Reads one byte. When it is 255, the length byte and that many characters
// follow. Any other byte is taken as the length, and the characters are left
// as the buffer holds them: the board itself reads such a line that way.
void ReadTextLine(qp::BufferedReader& brd, TextLine& line);
// 255, the length byte and the characters.
void WriteTextLine(qp::BufferedWriter& brd, const TextLine& line);
void ReadHeader(qp::BufferedReader& brd, MessageHeader& header);
void WriteHeader(qp::BufferedWriter& brd, const MessageHeader& header);

}  // namespace qs

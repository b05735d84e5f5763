#include "store/network.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "common/recordfile.h"
#include "store/wholefile.h"

namespace qs {

NetworkRecord BuildDefaultNetwork(std::string_view system_name, std::string_view system_phone) {
  auto record = qc::ZeroRecord<NetworkRecord>();
  for (auto& part : record.NetAddress) part.set(0);
  record.OriginLine = std::string(system_name) + " (" + std::string(system_phone) + ")";
  const uint8_t board_bytes[4] = {1, 3, 9, 5};
  const uint8_t flags[7] = {1, 1, 0, 1, 1, 1, 1};
  std::copy(std::begin(board_bytes), std::end(board_bytes), record.BoardNetBytes);
  std::copy(std::begin(flags), std::end(flags), record.NetFlags);
  record.NetText1 = " ";
  record.NetText2 = " ";
  return record;
}

NetworkRecord WriteDefaultNetwork(std::string_view system_name, std::string_view system_phone) {
  NetworkRecord record = BuildDefaultNetwork(system_name, system_phone);
  WriteWholeFile(kNetworkFile, record);
  return record;
}

ModemRecord BuildDefaultModem() {
  auto record = qc::ZeroRecord<ModemRecord>();
  record.Speed1.set(1200);
  record.ModemFlag1 = 1;
  record.InitCommand = "ATH0Q0V0E0M0X1S0=0S2=43S10=40&C1";
  record.AnswerCommand = "ATA";
  record.HangupCommand = "~~~+++~~~ATH0";
  record.OffHookCommand = "ATH1M0";
  record.ModemValue.set(30);
  record.Speed2.set(9600);
  record.ModemFlag2 = 0;
  const uint16_t codes[3] = {3, 6, 7};
  for (int i = 0; i < 3; ++i) record.ModemCodes[i].set(codes[i]);
  const uint16_t results[2][6] = {{1, 5, 10, 0, 13, 0}, {0, 15, 16, 0, 17, 0}};
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 6; ++column) record.ResultCodeTable[row][column].set(results[row][column]);
  }
  return record;
}

void WriteDefaultModem() {
  WriteWholeFile(kModemFile, BuildDefaultModem());
}

}  // namespace qs

#pragma once
// Every data file that an installation leaves, in one table: the files the
// installer writes, by the names their modules give, and the files the
// board's own package ships, which the installer only moves. The mover takes
// its list of named files from here, in this order; the tests and the manual
// page are checked against it. A new data file is one row here, beside its
// module in store/.

#include <string_view>

#include "store/dayhistory.h"
#include "store/events.h"
#include "store/fileareas.h"
#include "store/gfiles.h"
#include "store/macros.h"
#include "store/msgbase.h"
#include "store/network.h"
#include "store/prompttable.h"
#include "store/sgnode.h"
#include "store/shortmsg.h"
#include "store/status.h"
#include "store/users.h"
#include "store/verbose.h"
#include "store/voting.h"

namespace qs {

enum class DataFileOrigin {
  kWritten,  // the installer writes its default contents
  kShipped,  // in the start directory only when the board's package put it there
};

enum class DataFileHome {
  kStartDirectory,  // stays where the installer ran: the board's home directory
  kGfiles,          // moved into GFILES
};

struct DataFile {
  std::string_view name;
  DataFileOrigin origin;
  DataFileHome home;
};

// The files that the board's package ships for GFILES.
inline constexpr char kConfFile[] = "conf.dat";
inline constexpr char kSubFile[] = "sub.lst";
inline constexpr char kProtocolFile[] = "protocol.dat";

// In the order the installer moves them (the order its screen shows).
inline constexpr DataFile kDataFiles[] = {
    {kStatusFile, DataFileOrigin::kWritten, DataFileHome::kStartDirectory},
    {kUsersFile, DataFileOrigin::kWritten, DataFileHome::kGfiles},
    {kSgnodeFile, DataFileOrigin::kWritten, DataFileHome::kGfiles},
    {kNamesFile, DataFileOrigin::kWritten, DataFileHome::kGfiles},
    {kMacrosFile, DataFileOrigin::kWritten, DataFileHome::kGfiles},
    {kBoardsFile, DataFileOrigin::kWritten, DataFileHome::kGfiles},
    {kEventsFile, DataFileOrigin::kWritten, DataFileHome::kGfiles},
    {kNetworkFile, DataFileOrigin::kWritten, DataFileHome::kGfiles},
    {kGfilesFile, DataFileOrigin::kWritten, DataFileHome::kGfiles},
    {kConfFile, DataFileOrigin::kShipped, DataFileHome::kGfiles},
    {kSubFile, DataFileOrigin::kShipped, DataFileHome::kGfiles},
    {kModemFile, DataFileOrigin::kWritten, DataFileHome::kGfiles},
    {kProtocolFile, DataFileOrigin::kShipped, DataFileHome::kGfiles},
    {kShortMessageFile, DataFileOrigin::kWritten, DataFileHome::kGfiles},
    {kPromptTableFile, DataFileOrigin::kWritten, DataFileHome::kGfiles},
    {kFileAreasFile, DataFileOrigin::kWritten, DataFileHome::kGfiles},
    {kVerboseFile, DataFileOrigin::kWritten, DataFileHome::kGfiles},
    {kVotingFile, DataFileOrigin::kWritten, DataFileHome::kGfiles},
    {kHistoryFile, DataFileOrigin::kWritten, DataFileHome::kGfiles},
};

}  // namespace qs

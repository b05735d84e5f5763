#include "install/installrun.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "install/fieldedit.h"
#include "install/generation.h"
#include "install/installrecord.h"
#include "install/prompts.h"
#include "install/rollback.h"
#include "platform/dosentry.h"
#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "platform/runprogram.h"
#include "platform/stopsignals.h"
#include "store/fileareas.h"
#include "store/status.h"

namespace qi {
namespace {

constexpr int kFieldWidth = 60;
constexpr FieldColourSet kFieldColours{11, 0, 15, 1};
constexpr const char* kSecondStageProgram = "./install2.exe";

struct Question {
  const char* explanation[2];  // the second line may be absent
  const char* label;
  const char* default_directory;
};

// In the order of PathIndex.
const Question kQuestions[kPathCount] = {
    {{"GFILES pathname. Directory where the data files and", "miscellaneous text files will be located."},
     "GFILES pathname: ",
     "GFILES"},
    {{"MSGS pathname. Directory contains all the message files", "used for both private and public messages."},
     "MSGS pathname: ",
     "MSGS"},
    {{"MENUS pathname. Directory where the menu files are located.", nullptr}, "MENUS pathname: ", "MENUS"},
    {{"TFILES pathname. Directory where the \"text file section\"", "text files will be located in."},
     "TFILES pathname: ",
     "TFILES"},
    {{"AFILES pathname. Directory where the menu help files, ANSI", "displays, etc. will be located."},
     "AFILES pathname: ",
     "AFILES"},
    {{"TRAP pathname. Directory to output all User Audit traps,", "chat conversations (CHAT.MSG), and Sysop logs."},
     "TRAP pathname: ",
     "TRAP"},
    {{"TEMP pathname. Directory to convert between archive formats,", "receive batch uploads, etc.."},
     "TEMP pathname: ",
     "TEMP"},
    {{"SWAP pathname.  Directory where the swap shell function",
      "stores its memory image file (if it cannot swap to EMS memory)"},
     "SWAP pathname: ",
     "SWAP"},
    {{"QUEUE pathname.  This is the directory where the system will",
      "store inter-node messages (chats, pages, etc.)"},
     "QUEUE pathname: ",
     "QUEUE"},
};

void ShowBanner(qp::Console& console, int notice_column) {
  console.ClrScr();
  console.TextBackground(colour::kBlue);
  console.TextColour(colour::kWhite);
  console.GotoXY(1, 1);
  console.ClrEol();
  console.GotoXY(10, 1);
  console.Write(std::string("Quarnell v") + kVersionText + " Install Utility  Copyright (c) 1993-2026");
  console.GotoXY(1, 2);
  console.ClrEol();
  console.GotoXY(notice_column, 2);
  console.Write("The Quarnell support tools developers - MIT License");
  console.TextBackground(colour::kBlack);
  console.TextColour(colour::kLightGrey);
}

// A read-only status.dat is passed over as if absent, as the board's own
// installer did (its writer then refuses it). Asking again tells that case
// from a failure that only looks like it: the host reports an I/O error as
// access denied too. A second look that finds no status.dat at all means the
// first failed before it could see the file (a listing of the start
// directory) and there is none. A start directory that cannot be listed at
// all stops the installer here with its error, before anything is written:
// it is no sign of an earlier installation either way.
bool StatusFileIsPassedOver() {
  try {
    return qp::IsReadOnly(qs::kStatusFile);
  } catch (const qp::DosError& error) {
    if (error.code() == qp::kFileNotFound || error.code() == qp::kPathNotFound) return true;
    throw;
  }
}

// Only a status.dat that is certainly not there (or read-only) means no
// earlier installation. A failure to open one that is there counts as one, so
// the operator is asked before the board's system record is replaced.
bool EarlierInstallationExists() {
  try {
    qp::DosFile file = qp::DosFile::Open(qs::kStatusFile, qp::OpenMode::kReadWrite);
    file.Close();
    return true;
  } catch (const qp::DosError& error) {
    if (error.code() == qp::kFileNotFound || error.code() == qp::kPathNotFound) return false;
    return !(error.code() == qp::kAccessDenied && StatusFileIsPassedOver());
  }
}

// The blinking "WARNING!!" and, in yellow, what it warns of, as one line.
void ShowWarning(qp::Console& console, std::string_view what) {
  console.TextColour(colour::kBlinkingLightRed);
  console.Write("WARNING!!");
  console.TextColour(colour::kYellow);
  console.Write(what);
  console.LineEnd();
}

// False when the operator declines to go on.
bool ConfirmOverEarlierInstallation(qp::Console& console) {
  ShowWarning(console, "  \"STATUS.DAT\" file already exists..");
  console.WriteLine("Quarnell has already been installed!");
  console.WriteLine("If you proceed, ALL DATA FILES WILL BE ERASED AND INSTALLED!!!");
  console.LineEnd();
  if (!AskYesNo(console, "Proceed? ")) return false;
  console.LineEnd();
  return true;
}

// install2.exe is the board package's own second stage; we only start it when
// it is there and runnable, hand it the terminal and wait for it. Its outcome
// is not ours to judge.
void RunSecondStage(qp::Console& console) {
  if (!qp::IsRunnableProgram(kSecondStageProgram)) return;
  console.Suspend();
  struct ResumeOnExit {
    qp::Console& console;
    ~ResumeOnExit() { console.Resume(); }
  } resume{console};
  qp::RunProgram(kSecondStageProgram, "");
}

void ShowIntroduction(qp::Console& console) {
  console.LineEnd();
  console.WriteLine("You will be prompted for names of directories that will be");
  console.WriteLine("used by Quarnell. Each directory will be created and the");
  console.WriteLine("appropriate files will be moved there.");
  console.LineEnd();
}

void AskPath(qp::Console& console, const Question& question, qc::ShortString<255>& path) {
  for (const char* line : question.explanation) {
    if (line != nullptr) console.WriteLine(line);
  }
  console.LineEnd();
  ShowPromptLabel(console, question.label);
  EditFieldHere(console, kFieldColours, path, kFieldWidth);
  console.LineEnd();
  console.LineEnd();
  console.ClrScr();
}

void AskAllPaths(InstallContext& context) {
  for (int index = 0; index < kPathCount; ++index) {
    AskPath(context.console, kQuestions[index], context.paths[index]);
    if (index + 1 < kPathCount) context.console.TextColour(colour::kYellow);
  }
}

// The closing lines of a run whose moves left files behind: the board lacks
// them, so the run must not read as a success.
void ShowUnmovedFiles(qp::Console& console, const std::vector<UnmovedFile>& unmoved) {
  ShowBulletLine(console, "Quarnell BBS installation is INCOMPLETE!\a");
  ShowBulletLine(console, "These files did not reach their directories:");
  for (const UnmovedFile& file : unmoved) {
    ShowBulletLine(console, "  " + file.name + "\x03\x09 --\x10 \x03\x0B" + file.directory);
  }
  ShowBulletLine(console, "Make room or fix the cause, then move them there by hand.");
}

size_t LongestDefaultSuffix() {
  size_t longest = 0;
  for (const Question& question : kQuestions) longest = std::max(longest, std::strlen(question.default_directory) + 2);
  return longest;
}

// The two default file areas of uploads.dat keep their directory below the
// start directory, DLS\SYSOP\ the longer, in a field of 40: a longer path
// would be cut there and name a directory that the installer never made.
constexpr std::string_view kLongestAreaSuffix = "\\DLS\\SYSOP\\";
constexpr size_t kAreaPathWidth = decltype(qs::FileAreaRecord::AreaPath)::kCapacity;

// The record goes once nothing of the run is left; a failure to remove it
// leaves a record that the next run finds empty and removes.
void EndRecordQuietly(InstallContext& context) {
  try {
    if (context.record.is_open()) context.record.Close();
  } catch (const qp::DosError&) {
    // Every line was flushed as it was written; the file goes all the same.
  }
  try {
    EraseInstallRecord();  // also a record whose writing failed part way
  } catch (const qp::DosError&) {
  }
}

// A run that ends with an error or a stop signal takes back what it made and
// says so; the run-time error then goes on to main, which shows its line
// last. The record stays when something could not be taken back, so that
// the next run offers to take back what is left.
void TakeBackAndSay(InstallContext& context, int stop_signal) {
  const Rollback rollback = TakeBack(context.trail);
  if (rollback.left.empty()) {
    EndRecordQuietly(context);
  } else if (context.record.is_open()) {
    try {
      context.record.Close();
    } catch (const qp::DosError&) {
    }
  }
  try {
    ShowRollback(context.console, rollback, stop_signal);
  } catch (const std::exception&) {
    // The console failing is not to hide the error that ended the run.
  }
}

bool GenerateOrTakeBack(InstallContext& context) {
  bool generated = false;
  try {
    generated = GenerateInstallation(context);
  } catch (const qp::StopRequested& stop) {
    TakeBackAndSay(context, stop.signal_number());
    throw;
  } catch (...) {
    TakeBackAndSay(context, 0);
    throw;
  }
  if (!generated) TakeBackAndSay(context, 0);
  return generated;
}

void ShowStoppedBeforeWriting(qp::Console& console, int stop_signal) {
  try {
    console.LineEnd();
    ShowBulletLine(console, "Stopped by " + qp::StopSignalName(stop_signal) + ": nothing was written.");
  } catch (const std::exception&) {
  }
}

std::string Counted(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

void ShowTakenBack(qp::Console& console, const Rollback& rollback) {
  ShowBulletLine(console, "Took back the cut-short install: removed " +
                              Counted(rollback.directories_removed, "directory", "directories") + " and " +
                              Counted(rollback.files_removed, "file", "files") + ".");
  if (rollback.files_returned > 0) {
    ShowBulletLine(console, "Moved " + Counted(rollback.files_returned, "shipped file", "shipped files") +
                                " back into the start directory.");
  }
}

// A record in the start directory is a run that was killed or lost its
// power: before anything else, what it left is listed and, asked, taken
// back. True to go on with this run.
bool SettleCutShortInstall(InstallContext& context) {
  std::optional<RecordedInstall> recorded = ReadInstallRecord();
  if (!recorded) return true;
  qp::Console& console = context.console;
  if (!recorded->readable) {
    console.TextColour(colour::kYellow);
    console.WriteLine(std::string(kInstallRecordName) + " is here, but " + recorded->why + ",");
    console.WriteLine("so it is no record of an install that this installer can take back.");
    console.WriteLine("Move it out of this directory, then run quarnell-install again.");
    return false;
  }
  // A run that had done its last step, or whose take-back was whole: only
  // the removal of its record was cut short.
  const TakeBackPlan plan = PlanTakeBack(recorded->trail);
  if (recorded->complete || plan.Empty()) {
    EraseInstallRecord();
    return true;
  }
  ShowWarning(console, "  An install here was cut short (killed, or the power failed).");
  console.WriteLine("This is what it made, which a new install cannot go over:");
  // Under the banner, between the two lines above and the three below.
  for (const std::string& line : LeftoverLines(plan, qp::kScreenColumns - 4, qp::kScreenRows - 8)) {
    if (line.starts_with("    ")) {  // goes on from the line before
      console.TextColour(colour::kLightCyan);
      console.WriteLine("  " + line);
    } else {
      ShowBulletLine(console, line);
    }
  }
  console.LineEnd();
  console.TextColour(colour::kYellow);
  if (!context.keys_from_terminal) {
    console.WriteLine("The answers come from standard input, so none of it is taken back unasked.");
    console.WriteLine("Run quarnell-install at a terminal to take it back, then install.");
    return false;
  }
  console.WriteLine("Taking it back removes what it made and moves the shipped files back here.");
  if (!AskYesNo(console, "Take it back? ")) {
    console.LineEnd();
    ShowBulletLine(console, "Nothing was changed. Run quarnell-install again to take it back.");
    return false;
  }
  console.LineEnd();
  const Rollback rollback = TakeBack(recorded->trail);
  if (!rollback.left.empty()) {
    ShowBulletLine(console, "Not all of it could be taken back:");
    for (const std::string& what : rollback.left) ShowBulletLine(console, "  " + what);
    ShowBulletLine(console, "Fix the cause, then run quarnell-install again.");
    return false;
  }
  EraseInstallRecord();
  ShowTakenBack(console, rollback);
  console.LineEnd();
  if (!AskYesNo(console, "Go on with the install? ")) return false;
  console.LineEnd();
  return true;
}

}  // namespace

size_t LongestStartDirectory() {
  return std::min(kFieldWidth - LongestDefaultSuffix(), kAreaPathWidth - kLongestAreaSuffix.size());
}

void RefuseLongStartDirectory(std::string_view start_directory) {
  if (start_directory.size() <= LongestStartDirectory()) return;
  throw qp::SetupError("The start directory " + std::string(start_directory) + " is " +
                           std::to_string(start_directory.size()) + " characters long: the paths built on it would "
                           "not fit their fields (the " + std::to_string(kFieldWidth) + "-character answers, the " +
                           std::to_string(kAreaPathWidth) + "-character file area directories). Start the installer "
                           "in a directory of at most " + std::to_string(LongestStartDirectory()) + " characters.");
}

InstallPaths DefaultInstallPaths(std::string_view start_directory) {
  InstallPaths paths{};
  for (int index = 0; index < kPathCount; ++index) {
    paths[index] = std::string(start_directory) + "\\" + kQuestions[index].default_directory + "\\";
  }
  return paths;
}

int RunInstall(InstallContext& context) {
  qp::Console& console = context.console;

  try {
    ShowBanner(console, 8);
    console.LineEnd();
    if (!SettleCutShortInstall(context)) return 1;
    if (EarlierInstallationExists() && !ConfirmOverEarlierInstallation(console)) return 1;

    context.paths = DefaultInstallPaths(context.start_directory);
    RunSecondStage(console);
    qp::ThrowIfStopNoted();

    ShowBanner(console, 15);
    console.Window(1, 3, 80, 25);
    console.TextColour(colour::kYellow);
    ShowIntroduction(console);
    AskAllPaths(context);
  } catch (const qp::StopRequested& stop) {
    ShowStoppedBeforeWriting(console, stop.signal_number());
    throw;
  }

  if (!GenerateOrTakeBack(context)) return 1;
  EndRecordQuietly(context);

  console.LineEnd();
  if (!context.unmoved.empty()) {
    ShowUnmovedFiles(console, context.unmoved);
    return 1;
  }
  ShowBulletLine(console, "Quarnell BBS installed successfully!");
  ShowBulletLine(console, "Thanks for trying Quarnell!");
  return 0;
}

}  // namespace qi

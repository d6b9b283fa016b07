#pragma once
// The loader model's messages to its observers: each is a command of the model-space family whose
// Execute and Unexecute do nothing and answer 0, built on the stack by the sender, passed to
// ISubject::Notify with no observer excepted and dropped when the call returns. Nothing is
// recorded for undo. Observers tell them apart by GetTypeID:
//   4111 CmdChanged          a setting of the model changed
//   4112 CmdInfo             a text for the message log (text)
//   4113 CmdProgressBorders  the range of the progress bar (low, high)
//   4114 CmdProgressStep     one step of the progress bar
//   4115 CmdProgressEnd      the progress bar is done
// A message lives only while the notification runs: an observer that wants its text copies it.
#include "modelspace_mfc/cmd/cmd.h"

namespace sheetloader {

class Command : public phm::Cmd {
public:
    Command() = default;
    ~Command() override;
};

class CmdChanged final : public phm::CmdKind<Command, 4111, "model changed"> {};

class CmdInfo final : public phm::CmdKind<Command, 4112, "info msg"> {
public:
    explicit CmdInfo(const CString& text) : text(text) {}
    explicit CmdInfo(const char* text) : text(text) {}

    CString text;
};

class CmdProgressBorders final : public phm::CmdKind<Command, 4113, "set progress borders"> {
public:
    CmdProgressBorders(int low, int high) : low(low), high(high) {}

    int low;
    int high;
};

class CmdProgressStep final : public phm::CmdKind<Command, 4114, "progress step"> {};

class CmdProgressEnd final : public phm::CmdKind<Command, 4115, "progress end"> {};

} // namespace sheetloader

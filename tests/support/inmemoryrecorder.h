#pragma once
// A consumer window for tests: it receives the notifications of list or parameter components on
// the thread that made it, records each one (also those that arrive in queued batches, in their
// order) and frees every payload as a receiver must.
//
//     inmemory::Recorder values(inmemory::Recorder::Role::Parameter, 1124);
//     parameter->SetReaction(values.window(), values.base(), 7);
//     ...
//     ASSERT_TRUE(values.waitFor(3)); // runs this thread's message loop meanwhile
//
// A recorder belongs to its thread: make, wait on, read and destroy it there.
#include "tests/support/inmemory.h"

#include "platform/winmsg/winmsg.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace inmemory {

class Recorder {
public:
    enum class Role { List, Parameter };

    struct Note {
        UINT offset = 0;     // the message offset the notification stands for
        UINT_PTR word = 0;   // wParam: the word given with SetReaction
        LPARAM lParam = 0;   // the item index, the record, the request number; 0 for freed payloads
        bool queued = false; // arrived in a batch
        DWORD thread = 0;    // the thread that handled it
        std::vector<CValueEvent> events; // copies of the events of a value, state, blink, vector,
                                         // history or last-event payload
        UINT_PTR tag = 0;    // the tag of a query reply
    };

    explicit Recorder(Role role, UINT baseMessage = 1024);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    HWND window() const { return window_; }
    UINT base() const { return base_; }
    const std::vector<Note>& notes() const { return notes_; }
    // Batch messages received (each with any number of notes).
    std::size_t batches() const { return batches_; }
    void clear() { notes_.clear(); }

    // Runs the calling thread's message loop until `count` notes are recorded (true) or the time
    // is up (false).
    bool waitFor(std::size_t count, DWORD timeoutMs = 30000);
    // Runs it for `ms` milliseconds.
    void pumpFor(DWORD ms);

    // Called for each note as it is recorded (inside the window procedure).
    std::function<void(const Note&)> onNote;

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void handle(UINT offset, UINT_PTR word, LPARAM lParam, bool queued);
    void handleBatch(LPARAM lParam);

    Role role_;
    UINT base_;
    HWND window_ = nullptr;
    std::vector<Note> notes_;
    std::size_t batches_ = 0;
};

} // namespace inmemory

#pragma once
// What a web client's written value becomes, and whether it has somewhere to go. Both the REST
// API (POST /api/event/<gid>?value=) and the live channel (fireEvent) write through here, so a
// client hears the same reason from either when a value is refused.
//
// A written value goes to the parameter's object in the data server, which hands it on to the
// parameter's source: an input of a driver, whose driver writes it to the device where the
// device lets it (an output, a Modbus holding register or coil; the next reading shows what the
// device took); a source parameter, which passes it on the same way; a parameter of another
// station, over the station link. A parameter without a source stores the value itself.
//
// A parameter of another station has that road only while the link has it open on its owner:
// the data server opens it there once a client subscribes (a source opened with values or
// states), and until the owner's answer came back it has nowhere to send a written value and
// drops it. A writer of such a parameter therefore subscribes, waits until `ownerAnswers`, and
// is refused with `unlinked` when the owner does not answer.
//
// Threads: the thread of the value source (the web server's device thread).
#include "core/plugin/values/valuesourceparameter.h"
#include "core/types/stateobject.h"
#include "core/types/timeulvo.h"
#include "core/types/valueevent.h"

#include <QByteArray>
#include <QString>

namespace webwrite {

struct Refusal {
    // 0 when the value may be written; else the HTTP status that tells why (400: the text is no
    // value of the parameter's type, or a number that the place it is written to cannot hold;
    // 403: the parameter's type takes no written values, or its input takes none; 503: the
    // parameter's station does not answer for it over the station link).
    int status = 0;
    QByteArray why;
    explicit operator bool() const { return status != 0; }
};

// The event of `text` written at `time` with `state`, by the parameter's type of the open
// `source`, into `event`; or why it cannot be written. This is the one check of every web road:
// a parameter of this station bound to an input takes a number only where the input is an output
// or a place its driver writes, only one that the place's data type holds (whole numbers within
// its bounds, 0 or 1 for a bit; judged on the number as sent, before an analog parameter's single
// precision rounds it, and one that single precision does not hold exactly is refused for a place
// of whole numbers) and only while the input reads the place unscaled (the drivers
// write a value as it stands); a number that is not finite is never taken; a parameter without
// an input keeps what it is given. So the data server, and with it the history, never keeps a
// written value that the device was not given.
Refusal prepare(const ValueSourceParameter& source, const QString& text, const TimeUlvo& time,
                const StateObject& state, ValueEvent& event);

// Whether the device can hold `number` (shown as `text` in the reason), written to the parameter
// `describe` (analog or discrete) of this station: the checks of `prepare` for a number that a
// writer made itself. A parameter of another station or without an input takes any finite number.
Refusal checkNumber(const DescribeParameter& describe, double number, const QString& text);

// Whether the parameter `gid` belongs to another station (neither local nor this station's).
bool foreign(const GID_Par& gid);

// Whether a value written through the open `source` has a road to its parameter now: always for
// a parameter of this station; for one of another station, once its owner answered over the link
// (the current event carries the owner's state: the link clears the state while the parameter is
// not open on its owner, and a parameter whose owner keeps no state is taken for unanswered).
bool ownerAnswers(const ValueSourceParameter& source);

// The refusal of a write to a parameter of another station that does not answer for it.
Refusal unlinked(const ValueSourceParameter& source);

} // namespace webwrite

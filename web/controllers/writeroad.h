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
    // value of the parameter's type; 403: the parameter's type takes no written values).
    int status = 0;
    QByteArray why;
    explicit operator bool() const { return status != 0; }
};

// The event of `text` written at `time` with `state`, by the parameter's type of the open
// `source`, into `event`; or why it cannot be written.
Refusal prepare(const ValueSourceParameter& source, const QString& text, const TimeUlvo& time,
                const StateObject& state, ValueEvent& event);

} // namespace webwrite

#pragma once
// What the service point client hands its owner: the received messages and the wake-up. Kept apart
// from the client so that the owner's header needs no platform header.
#include <string_view>

namespace syncrelay {

// One received message: the three texts and the sender the router stamped. The texts live in the
// client's read heap until its next read pass: the owner copies what it keeps.
struct ReceivedMessage {
    std::string_view data;
    std::string_view content;
    std::string_view context;
    std::string_view senderHost;
    std::string_view senderService;
};

// Implemented by the command handler.
class ServicePointClientOwner {
public:
    virtual ~ServicePointClientOwner() = default;
    // One message, on the owner's thread (inside readAll).
    virtual void DataReceived(const ReceivedMessage& message) = 0;
    // Messages wait; called on the router's thread: the owner arranges for readAll on its own.
    virtual void DataReady() = 0;
};

} // namespace syncrelay

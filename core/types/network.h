#pragma once
// Probes of a station's or controller's IPv4 address, given as text. Host names are never looked
// up.
#include "core/ulvocore_api.h"

#include <QString>

// Whether the text is exactly a dotted-decimal IPv4 address: four numbers from 0 to 255 joined by
// single dots, written without leading zeros ("010" would be read as octal elsewhere), with
// nothing before or after (no blank, no line break, no port).
ULVOCORE_API bool isValidIpAddress(const QString& text);

// Whether the host, a dotted IPv4 address, answers one ICMP echo request with an echo reply
// within 100 ms. Any other text is refused at once (false, with a log line) and nothing is sent;
// an ICMP error message (unreachable, time exceeded) is no answer.
//
// The request goes through an unprivileged ICMP datagram socket where the system allows this
// user's group (net.ipv4.ping_group_range), else through a raw ICMP socket (root or
// CAP_NET_RAW). When neither opens: false with the log line "Unable to open icmp file".
ULVOCORE_API bool pingHost(const QString& host);

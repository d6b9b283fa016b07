#pragma once
// Window messages between the data server's threads (numbers fixed by the design; payloads as
// each handler says) and the codes of link errors.
#include "platform/win/wintypes.h"

enum : UINT {
    NetMsgStop = 1027,            // stop (wParam: wait flag)
    NetMsgStart = 1028,           // start
    NetMsgEnded = 1039,           // a thread or window ended
    NetMsgReady = 1048,           // link or listener ready
    NetMsgListenGone = 1049,      // the listen socket went
    NetMsgConnected = 1052,       // connected (wParam: error)
    NetMsgSocketClosed = 1053,    // the socket closed
    NetMsgShutLink = 1057,        // shut the link down
    NetMsgChanalShut = 1058,      // the channel was shut down
    NetMsgDispatch = 1059,        // dispatch received packets
    NetMsgSendNext = 1060,        // send the next packet
    NetMsgFarSilent = 1061,       // the far side has been silent too long
    NetMsgFarRegistered = 1062,   // the far side registered (lParam or wParam: a copy of its item)
    NetMsgLinkError = 1063,       // a link error (wParam: code)
    NetMsgDestroyObject = 1065,   // destroy an object
    NetMsgItems = 1066,           // queued items (or one item as wParam)
    NetMsgListBase = 1124,        // 1124-1127 list-proxy notifications, 1137 their batch
    NetMsgListBatch = 1137,
    NetMsgProxyBase = 1324,       // base of the network proxies' reactions
    NetMsgProxyRecord = 1324,     // base + 0: a requester's node has a string parameter's record
                                  // (wParam: the proxy's word, only compared); the link lets it go
    NetMsgLastEventQuery = 1335,  // base + 11: a last-event query to keep pending
    NetMsgIoInfoQuery = 1336,     // base + 12: an information query to keep pending
    NetMsgServe = 1424,           // serve (wParam 1) or open the net resources (wParam 0)
    NetMsgSocket = 0x0373,        // a socket notification (CNetSocket::Dispatch), as MFC numbers it
};

// Link error codes besides the system's socket errors.
enum : int {
    NetErrNoReceiver = 12000,     // "Нет получателя"
    NetErrUnknownKind = 12001,    // "Неизвестный тип сообщения"
    NetErrTooMuch = 12002,        // "Много данных"
    NetErrNotRead = 12003,        // "Данные не считаны"
    NetErrTooBig = 12004,         // "Слишком большой блок данных"
};

#pragma once

#include <QString>

// What an inbound robot text is, by the fixed order of tests the robot side relies on
// (first match wins, so "PASS1" is Pass, "PD0" is PointNDrive and "#ACKUSER" is a user list).
// Texts that belong to a running snapshot transfer are not classified here: the dispatcher
// hands them to the transfer before asking.
enum class InboundKind
{
    Ping,               // starts with "PING"
    UpError,            // starts with "UPERROR"
    Fc1,                // starts with "FC1"
    Proximity,          // 'K'...
    Player,             // 'V'...
    Auth,               // "AUTH"...
    Pass,               // "PASS"...
    Battery,            // 'b' and at least two characters
    Mast,               // 'O'...
    CallFailed,         // starts with "CALLFAILED"
    AckWifi,            // exactly "ACKWIFI"
    UserList,           // '#'...
    AckUser,            // exactly "ACKUSER"
    ControllerMismatch, // exactly "CONTROLLERMISMATCH"
    Wifi,               // 'W'...
    PointNDrive,        // 'P'... (after PING and PASS)
    WifiList,           // 'E'...
    SendingFile,        // starts with "SENDINGFILE"
    HighResErr,         // "HIGHRESERR", ASCII letter case ignored
    HighResCamErr,      // "HIGHRESCAMERR", ASCII letter case ignored
    Security,           // '%'...
    MailSetting,        // starts with "MAILSETTING"
    Unknown             // ignored
};

// Allocation-free; keywords are case-sensitive except the two HIGHRES errors.
InboundKind classify(const QString& text);

// A datagram from the robot whose first character is 'B' ("BUSY"): it serves another controller.
bool isBusyDatagram(const QString& text);

/*
 * Switches on XKB detectable auto-repeat and resets the screen saver on Qt's xcb connection. The
 * parameterless forms look up that connection, which is null when not on X11, and pass it to the
 * connection forms. Those forms return early on a null or broken connection. Server replies are
 * held in unique_ptrs that free them with std::free.
 */
#include "app/X11Platform.h"

#include <QX11Info>

#include <xcb/xcb.h>
// The header names a struct member "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <memory>

namespace {

// xcb hands each reply over as malloc'd memory that the caller must free.
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> ReplyPtr<Reply> owned(Reply* reply)
{
    return ReplyPtr<Reply>(reply, &std::free);
}

xcb_connection_t* qtConnection()
{
    return QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr;
}

bool usable(xcb_connection_t* connection)
{
    return connection && xcb_connection_has_error(connection) == 0;
}

} // namespace

namespace X11Platform {

bool enableDetectableAutoRepeat()
{
    return enableDetectableAutoRepeat(qtConnection());
}

void resetScreenSaver()
{
    resetScreenSaver(qtConnection());
}

bool enableDetectableAutoRepeat(xcb_connection_t* connection)
{
    if (!usable(connection))
        return false;
    // This data belongs to the connection and is not freed here.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_xkb_id);
    if (!extension || !extension->present)
        return false;
    // The server takes no other XKB request from a client that has not announced its version.
    const auto use = owned(xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
    if (!use || !use->supported)
        return false;
    const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    // The flag sits in both the change mask and the new value, so only detectable auto-repeat is
    // switched on; the zeros touch no other control.
    const auto flags = owned(xcb_xkb_per_client_flags_reply(
        connection, xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
    return flags && (flags->supported & flag) && (flags->value & flag);
}

void resetScreenSaver(xcb_connection_t* connection)
{
    if (!usable(connection))
        return;
    xcb_force_screen_saver(connection, XCB_SCREEN_SAVER_RESET);
    // The request is only queued until it is flushed.
    xcb_flush(connection);
}

} // namespace X11Platform

/*
 * Stops a call's media pipeline when the far end's Jingle session-terminate arrives, before any
 * extension after this one sees that stanza.
 */
#include "link/CallTeardown.h"

#include <QDomElement>
#include <QXmppCall.h>
#include <QXmppCallManager.h>
#include <gst/gst.h>

bool CallTeardown::handleStanza(const QDomElement& stanza)
{
    if (stanza.tagName() != QLatin1String("iq") || stanza.attribute(QStringLiteral("type")) != QLatin1String("set"))
        return false;
    const QDomElement jingle = stanza.firstChildElement(QStringLiteral("jingle"));
    if (jingle.isNull() || jingle.attribute(QStringLiteral("action")) != QLatin1String("session-terminate"))
        return false;
    const QString sid = jingle.attribute(QStringLiteral("sid"));
    // Only the manager's direct child calls are searched; a sid that matches none of them changes
    // nothing.
    for (QXmppCall* call : m_calls->findChildren<QXmppCall*>(QString(), Qt::FindDirectChildrenOnly))
        if (call->sid() == sid && call->pipeline())
            gst_element_set_state(call->pipeline(), GST_STATE_NULL);
    return false; // the call manager still ends the call
}

#pragma once

#include <QXmppClientExtension.h>

class QXmppCallManager;

// QXmpp closes a call's sockets the moment the far end's session-terminate arrives, while the
// call's streaming threads may still be writing into them. This sees that terminate before the
// call manager does and stops the call's media first. Insert it ahead of the call manager.
class CallTeardown : public QXmppClientExtension
{
public:
    explicit CallTeardown(QXmppCallManager* calls) : m_calls(calls) {}

    bool handleStanza(const QDomElement& stanza) override;

private:
    QXmppCallManager* m_calls;
};

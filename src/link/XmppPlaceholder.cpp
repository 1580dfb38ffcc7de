// Keeps the XMPP library non-empty until the link lands.

#pragma once

#include <QVector>

// Each returns one value per run (a run's median for round trips).
namespace bench {

struct LinkFigures
{
    QVector<double> linkRoundTripMs;   // XmppLink -> simulated robot -> XmppLink, "PING"
    QVector<double> bareRoundTripMs;   // two bare QXmpp clients on the same server
    QVector<double> shapedRoundTripMs; // the same, in the link's stanza shape
    QVector<double> tcpRoundTripMs;    // a TCP echo on loopback
    QVector<double> snapshotMBps;      // 5 MB snapshot, request to file written
    QVector<double> plainMessageMBps;  // the same chunk texts as plain messages, bare pair
    QVector<double> shapedMessageMBps; // the same, in the link's stanza shape
};

LinkFigures measureLink(int runs, int roundTrips, int snapshotBytes);

} // namespace bench

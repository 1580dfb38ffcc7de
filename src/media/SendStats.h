#pragma once

#include <QtGlobal>

typedef struct _GstStructure GstStructure;

// Our outbound video stream as a webrtcbin get-stats reply describes it: what went out, from its
// "outbound-rtp" entry, and the receiver's latest report on it, from the "remote-inbound-rtp" entry
// of the same SSRC. Written against GStreamer 1.22's webrtcbin.
struct SendStats
{
    bool found = false; // the reply holds an outbound video stream
    quint32 ssrc = 0;
    quint64 bytesSent = 0;
    quint64 packetsSent = 0;
    int nackCount = -1; // NACK, PLI and FIR packets the receiver sent us; -1: not in the reply
    int pliCount = -1;
    int firCount = -1;

    bool hasReport = false;  // the receiver has reported on the stream
    double fractionLost = 0; // 0…1, over the interval of its latest report
    double roundTripMs = -1; // < 0: unknown (none of our sender reports had reached it)
    qint64 packetsLost = 0;  // since the start; negative when duplicates outnumber losses
    double jitterMs = -1;    // < 0: unknown

    // The report block's extended highest sequence number, LSR and DLSR: together they change with
    // every report, which tells a new report from the one get-stats repeats until the next comes.
    quint32 reportSequence = 0;
    quint32 reportLsr = 0;
    quint32 reportDlsr = 0;

    // Whether this carries a receiver report that `previous` did not.
    bool newReportSince(const SendStats& previous) const;
    // The loss to act on since `previous`: the report's fraction, or all of it when the receiver's
    // highest sequence stood still while we kept sending (while nothing arrives at all, the
    // receiver's fraction lost is 0).
    double lossSince(const SendStats& previous) const;

    // `ssrc` picks the stream when there are several; 0 takes the first video stream.
    static SendStats read(const GstStructure* reply, quint32 ssrc = 0);
};

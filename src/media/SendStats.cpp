/*
 * Reads a webrtcbin get-stats reply, a structure whose fields are themselves structures keyed by
 * id, into SendStats. read picks the outbound video stream, then the receiver's remote-inbound-rtp
 * entry for the same SSRC, and readReport copies that entry's report fields. newReportSince and
 * lossSince compare two readings taken one after the other, so the caller must keep the previous
 * reading.
 */
#include "media/SendStats.h"

#include <gst/gst.h>

#include <cstring>

namespace {

// Null when the field is absent or holds anything but a structure, so lookups can be chained
// without checking each step.
const GstStructure* structureField(const GstStructure* s, const char* field)
{
    const GValue* value = gst_structure_get_value(s, field);
    return value && GST_VALUE_HOLDS_STRUCTURE(value) ? gst_value_get_structure(value) : nullptr;
}

// Entries point at each other by id: the string in `idField` names another field of the reply.
const GstStructure* entryById(const GstStructure* reply, const GstStructure* s, const char* idField)
{
    const char* id = gst_structure_get_string(s, idField);
    return id ? structureField(reply, id) : nullptr;
}

// The entries carry their stats type as their name ("outbound-rtp", "remote-inbound-rtp"…), which
// spares us the webrtc library's enum type.
template <typename Visit> void forEachEntry(const GstStructure* reply, const char* type, Visit visit)
{
    // Fields that are not structures, and entries of other types, are skipped; the walk stops at
    // the first entry for which `visit` returns false.
    for (int i = 0; i < gst_structure_n_fields(reply); ++i) {
        const GstStructure* entry = structureField(reply, gst_structure_nth_field_name(reply, i));
        if (entry && gst_structure_has_name(entry, type) && !visit(entry))
            return;
    }
}

// 1.22 has "kind"; where it is missing, the codec entry's MIME type says it.
bool isVideo(const GstStructure* reply, const GstStructure* outbound)
{
    if (const char* kind = gst_structure_get_string(outbound, "kind"))
        return std::strcmp(kind, "video") == 0;
    const GstStructure* codec = entryById(reply, outbound, "codec-id");
    const char* mime = codec ? gst_structure_get_string(codec, "mime-type") : nullptr;
    // With no codec entry or no MIME type, the stream counts as video.
    return !mime || g_str_has_prefix(mime, "video/");
}

int countField(const GstStructure* s, const char* field)
{
    guint n = 0;
    // -1 tells a count missing from the reply apart from a count of 0.
    return gst_structure_get_uint(s, field, &n) ? int(n) : -1;
}

void readReport(const GstStructure* reply, const GstStructure* outbound, const GstStructure* in, SendStats* out)
{
    // Set even when the fields below are missing: each getter that finds nothing leaves the
    // default (0, or -1 for unknown).
    out->hasReport = true;
    const GstStructure* block = structureField(in, "gst-rtpsource-stats");
    if (block) {
        gst_structure_get_uint(block, "rb-exthighestseq", &out->reportSequence);
        gst_structure_get_uint(block, "rb-lsr", &out->reportLsr);
        gst_structure_get_uint(block, "rb-dlsr", &out->reportDlsr);
    }

    gst_structure_get_double(in, "fraction-lost", &out->fractionLost);

    // Before any sender report reached the receiver, its LSR is 0 and GStreamer gives a round trip of 0.
    double seconds = 0;
    // Without a report block there is no LSR to check, so the given round trip is taken as it is.
    if (gst_structure_get_double(in, "round-trip-time", &seconds) && (!block || out->reportLsr != 0))
        out->roundTripMs = seconds * 1000;

    gint64 lost64 = 0;
    gint lost = 0;
    // The count is tried as a 64-bit value first, then as a plain int.
    if (gst_structure_get_int64(in, "packets-lost", &lost64))
        out->packetsLost = lost64;
    else if (gst_structure_get_int(in, "packets-lost", &lost))
        out->packetsLost = lost;

    // 1.22 leaves "jitter" out of this entry: the raw report has it in RTP clock units.
    guint rawJitter = 0, clockRate = 0;
    const GstStructure* codec = entryById(reply, outbound, "codec-id");
    if (gst_structure_get_double(in, "jitter", &seconds))
        out->jitterMs = seconds * 1000;
    else if (block && gst_structure_get_uint(block, "rb-jitter", &rawJitter) && codec &&
             gst_structure_get_uint(codec, "clock-rate", &clockRate) && clockRate > 0)
        out->jitterMs = rawJitter * 1000.0 / clockRate;
}

} // namespace

bool SendStats::newReportSince(const SendStats& previous) const
{
    if (!hasReport)
        return false;
    // A first report counts as new, and so does any report after the SSRC changed.
    return !previous.hasReport || previous.ssrc != ssrc || previous.reportSequence != reportSequence ||
           previous.reportLsr != reportLsr || previous.reportDlsr != reportDlsr;
}

double SendStats::lossSince(const SendStats& previous) const
{
    // Example: the highest sequence was 1200 at both readings while packetsSent rose from 5000 to
    // 5060; the loss is 1.0 even though fractionLost may read 0.
    const bool stoodStill = hasReport && previous.hasReport && previous.ssrc == ssrc &&
                            previous.reportSequence == reportSequence && packetsSent > previous.packetsSent;
    return stoodStill ? 1.0 : fractionLost;
}

SendStats SendStats::read(const GstStructure* reply, quint32 ssrc)
{
    SendStats out;
    // A null reply gives found = false and every other field at its default.
    if (!reply)
        return out;

    // A receiving end lists the source of its own RTCP as an outbound stream that has sent nothing.
    const GstStructure* outbound = nullptr;
    forEachEntry(reply, "outbound-rtp", [&](const GstStructure* entry) {
        guint entrySsrc = 0;
        guint64 packets = 0;
        gst_structure_get_uint(entry, "ssrc", &entrySsrc);
        gst_structure_get_uint64(entry, "packets-sent", &packets);
        // Returning true keeps looking; an `ssrc` of 0 accepts any SSRC.
        if ((ssrc != 0 && entrySsrc != ssrc) || packets == 0 || !isVideo(reply, entry))
            return true;
        outbound = entry;
        out.ssrc = entrySsrc;
        return false;
    });
    if (!outbound)
        return out;

    out.found = true;
    guint64 count = 0;
    // The same `count` serves both reads; a field that is missing leaves its counter at 0.
    if (gst_structure_get_uint64(outbound, "bytes-sent", &count))
        out.bytesSent = count;
    if (gst_structure_get_uint64(outbound, "packets-sent", &count))
        out.packetsSent = count;
    out.nackCount = countField(outbound, "nack-count");
    out.pliCount = countField(outbound, "pli-count");
    out.firCount = countField(outbound, "fir-count");

    // Only the first entry with the chosen SSRC is read; with none, hasReport stays false.
    forEachEntry(reply, "remote-inbound-rtp", [&](const GstStructure* entry) {
        guint entrySsrc = 0;
        if (!gst_structure_get_uint(entry, "ssrc", &entrySsrc) || entrySsrc != out.ssrc)
            return true;
        readReport(reply, outbound, entry, &out);
        return false;
    });
    return out;
}

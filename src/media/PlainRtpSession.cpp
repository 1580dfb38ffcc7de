/*
 * Carries one call's media as unencrypted RTP through a GStreamer rtpbin, with one QXmpp ICE
 * connection per media section moving the datagrams. The section index is used everywhere as
 * rtpbin's session id: addSection links appsrc inlets into recv_*_sink_N and an appsink outlet to
 * send_rtcp_src_N, and linkSender links a sender chain to send_rtp_sink_N. Streaming-thread
 * callbacks reach the session only through the mutex-guarded Shared: caps maps written by
 * readRemote, the receive callback, and video queue heads. Outgoing packets are posted back to the
 * session's thread by Shared::send. Offers or answers come from describe(), and remote
 * descriptions go through readRemote().
 */
#include "media/PlainRtpSession.h"

#include "media/GstMedia.h"
#include "media/StreamingShared.h"
#include "media/JingleSdp.h"

#include <QDomDocument>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QUrl>
#include <QXmlStreamWriter>
#include <QXmppJingleIq.h>
#include <QXmppStun.h>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

// State the GStreamer streaming threads share with the session; each field below is read or
// written only under the inherited lock.
struct PlainRtpSession::Shared : StreamingShared<PlainRtpSession>
{
    ReceivePad receive;
    std::map<std::pair<guint, guint>, std::string> caps; // (section, payload type) → RTP caps
    std::vector<GstElement*> videoHeads; // the first element of each received picture's chain, with a reference

    // Each entry holds the reference gst_bin_get_by_name returned in onPadAdded, so it is released
    // only when the last holder of Shared goes away.
    ~Shared()
    {
        for (GstElement* e : videoHeads)
            gst_object_unref(e);
    }

    // What rtpbin sends goes out by the session's ICE, on the session's thread.
    void send(int section, bool rtcp, const QByteArray& packet)
    {
        // The packet is captured by value, so the copy made in onOutgoing outlives the sample it
        // came from.
        post([section, rtcp, packet](PlainRtpSession* s) { s->sendOut(section, rtcp, packet); });
    }
};

namespace {

using SharedPtr = std::shared_ptr<PlainRtpSession::Shared>;

// Destroy-notify for the holders made by holdShared, passed with each signal connection in the
// constructor.
constexpr auto dropHolder = &dropShared<PlainRtpSession::Shared>;

// Turns the user data of a signal handler back into the shared state.
SharedPtr& sharedOf(gpointer data)
{
    return sharedIn<PlainRtpSession::Shared>(data);
}

// RTCP multiplexed with RTP is told apart by its packet type (RFC 5761).
bool isRtcp(const QByteArray& packet)
{
    // Shorter packets have no type byte and are treated as RTP.
    if (packet.size() < 2)
        return false;
    // The second byte is the RTCP packet type, or for RTP the marker bit plus payload type. For
    // example, 200 (a sender report) falls in range, while payload type 96 gives 96 or 224 and
    // stays RTP.
    const auto type = quint8(packet.at(1));
    return type >= 192 && type <= 223;
}

// rtpbin asks this for each new (session, payload type) it sees. It returns freshly made caps,
// which rtpbin then owns, or null when readRemote never recorded that pair, so the stream cannot
// be mapped.
GstCaps* onRequestPtMap(GstElement*, guint session, guint pt, gpointer data)
{
    SharedPtr shared = sharedOf(data);
    std::lock_guard<std::mutex> guard(shared->lock);
    const auto found = shared->caps.find({session, pt});
    return found == shared->caps.end() ? nullptr : gst_caps_from_string(found->second.c_str());
}

// With do-lost, the jitter buffer sends a lost-packet event downstream for each missing packet, so
// depayloaders and decoders learn of the gap. No shared state is needed, so the handler is
// connected without data.
void onNewJitterBuffer(GstElement*, GstElement* jitterBuffer, guint, guint, gpointer)
{
    g_object_set(jitterBuffer, "do-lost", TRUE, nullptr);
}

// Runs on a streaming thread for every pad rtpbin adds. Only decoded receive pads are handled
// here; the send pads are linked by addSection and linkSender.
void onPadAdded(GstElement*, GstPad* pad, gpointer data)
{
    SharedPtr shared = sharedOf(data);
    gchar* name = gst_pad_get_name(pad);
    const bool received = g_str_has_prefix(name, "recv_rtp_src_");
    g_free(name);
    if (!received)
        return;
    // The callback is copied under the lock and called outside it. After the destructor clears it,
    // new pads go to the fakesink branch.
    MediaSession::ReceivePad receive;
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        receive = shared->receive;
    }
    GstCaps* caps = gst_pad_get_current_caps(pad);
    QString media;
    // decoderChain picks a decoder for the first caps structure and reports its media kind.
    // Missing or empty caps give an empty chain and so the drop branch.
    const QString decoder = caps && gst_caps_get_size(caps) > 0
                                ? GstMedia::decoderChain(gst_caps_get_structure(caps, 0), &media)
                                : QString();
    if (caps)
        gst_caps_unref(caps);
    // The queue named head keeps at most 200 ms (200000000 ns) with no buffer or byte limit, and
    // drops the oldest data when full. It is looked up by that name below for key frame requests.
    GstElement* bin = !receive || decoder.isEmpty()
                          ? nullptr
                          : GstMedia::attachBin(pad,
                                                QStringLiteral("queue name=head max-size-buffers=0 max-size-bytes=0 "
                                                               "max-size-time=200000000 leaky=downstream ! %1")
                                                    .arg(decoder),
                                                false, nullptr);
    if (!bin) {
        // Nobody to show it to, or nothing that decodes it: dropped, as an unlinked pad would
        // stop the session.
        GstMedia::attachBin(pad, QStringLiteral("fakesink sync=false async=false"), true, nullptr);
        return;
    }
    // Only video heads are kept, as requestKeyFrame only asks video for a fresh picture.
    if (media == QLatin1String("video")) {
        std::lock_guard<std::mutex> guard(shared->lock);
        // May store a null element if no child is named head; requestKeyFrame skips nulls.
        shared->videoHeads.push_back(gst_bin_get_by_name(GST_BIN(bin), "head"));
    }
    GstPad* out = gst_element_get_static_pad(bin, "src");
    receive(out, media);
    gst_object_unref(out);
    GstMedia::start(bin);
}

// Per-appsink user data: keeps Shared alive as long as the sink can fire and says which section
// and channel the packets belong to. It is deleted by the destroy-notify given in outletFor.
struct Outlet
{
    SharedPtr shared;
    int section;
    bool rtcp;
};

// Called on the streaming thread for each packet rtpbin emits. A null sample means the sink is at
// end of stream or flushing, so EOS is returned.
GstFlowReturn onOutgoing(GstAppSink* sink, gpointer data)
{
    const auto* outlet = static_cast<Outlet*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_EOS;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // The bytes are copied before unmapping, since the buffer is released with the sample
        // right after.
        const QByteArray packet(reinterpret_cast<const char*>(map.data), int(map.size));
        gst_buffer_unmap(buffer, &map);
        outlet->shared->send(outlet->section, outlet->rtcp, packet);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// An appsink that hands what rtpbin sends to the session's ICE.
GstElement* outletFor(const SharedPtr& shared, int section, bool rtcp)
{
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    // Not synced to the clock, and at most 64 packets wait; beyond that the oldest are dropped
    // rather than stalling rtpbin.
    g_object_set(sink, "sync", FALSE, "async", FALSE, "max-buffers", 64, "drop", TRUE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onOutgoing;
    // The appsink owns the Outlet and deletes it when the callbacks are replaced or the sink is
    // finalised.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new Outlet{shared, section, rtcp},
                               [](gpointer data) { delete static_cast<Outlet*>(data); });
    return sink;
}

// Makes the appsrc that onDatagram pushes received packets into.
GstElement* inletFor(const char* caps)
{
    GstElement* src = gst_element_factory_make("appsrc", nullptr);
    GstCaps* c = gst_caps_from_string(caps);
    // Buffers are stamped on arrival in time format and never block the pushing thread. At most
    // MaxQueuedBytes wait, and with leaky-type downstream the oldest queued buffers are dropped
    // past that limit.
    g_object_set(src, "caps", c, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "block", FALSE,
                 "max-bytes", guint64(PlainRtpSession::MaxQueuedBytes), nullptr);
    gst_util_set_object_arg(G_OBJECT(src), "leaky-type", "downstream");
    gst_caps_unref(c);
    return src;
}

enum class Request
{
    None,
    Source,
    Sink,
};

// Links one pad of from to one of to, requesting whichever side Request names and taking the other
// as a static pad. Only the local references are released; requested pads stay on their elements.
// Fails if either pad is missing or the link is refused.
bool linkPads(GstElement* from, const char* fromPad, GstElement* to, const char* toPad, Request request)
{
    GstPad* src = request == Request::Source ? gst_element_request_pad_simple(from, fromPad)
                                             : gst_element_get_static_pad(from, fromPad);
    GstPad* sink = request == Request::Sink ? gst_element_request_pad_simple(to, toPad) : gst_element_get_static_pad(to, toPad);
    const bool ok = src && sink && gst_pad_link(src, sink) == GST_PAD_LINK_OK;
    if (src)
        gst_object_unref(src);
    if (sink)
        gst_object_unref(sink);
    return ok;
}

// Builds the caps string onRequestPtMap hands to rtpbin. For example, audio, 111, OPUS, 48000, 2
// gives
// application/x-rtp,media=(string)audio,encoding-name=(string)OPUS,clock-rate=(int)48000,payload=(int)111,rtcp-fb-nack-pli=(boolean)true,encoding-params=(string)2.
std::string capsOf(const QString& media, int id, const QString& name, int clockRate, int channels)
{
    // The first arg fills %1 and %2; the next two then fill the lowest remaining markers, %3 with
    // the clock rate and %4 with the id.
    QString caps = QStringLiteral("application/x-rtp,media=(string)%1,encoding-name=(string)%2,clock-rate=(int)%3,"
                                  "payload=(int)%4,rtcp-fb-nack-pli=(boolean)true")
                       .arg(media, name)
                       .arg(clockRate)
                       .arg(id);
    if (channels > 0)
        caps += QStringLiteral(",encoding-params=(string)%1").arg(channels);
    return caps.toStdString();
}

// Converts a QXmpp candidate to an SDP candidate line by way of its Jingle XML.
QString candidateLine(const QXmppJingleCandidate& candidate)
{
    QString xml;
    QXmlStreamWriter writer(&xml);
    candidate.toXml(&writer);
    QDomDocument doc;
    // An empty result is skipped by onLocalCandidates.
    if (!doc.setContent(xml))
        return {};
    return JingleSdp::candidateToSdp(doc.documentElement());
}

// Looks up a media-level attribute first and falls back to the session level. Gives an empty
// string when neither has it.
QString attribute(const GstSDPMedia* media, const GstSDPMessage* message, const char* key)
{
    const gchar* value = gst_sdp_media_get_attribute_val(media, key);
    if (!value)
        value = gst_sdp_message_get_attribute_val(message, key);
    return QString::fromUtf8(value);
}

// Checks only media-level attributes, and only that the key is present, whatever its value.
bool hasAttribute(const GstSDPMedia* media, const char* key)
{
    for (guint i = 0; i < gst_sdp_media_attributes_len(media); ++i)
        if (g_strcmp0(gst_sdp_media_get_attribute(media, i)->key, key) == 0)
            return true;
    return false;
}

} // namespace

// Builds the pipeline with only rtpbin; sections, inlets, outlets and senders are added later by
// addSection and linkSender.
PlainRtpSession::PlainRtpSession(const Options& options, Log log, QObject* parent)
    : MediaSession(parent), m_log(std::move(log)), m_options(options), m_shared(std::make_shared<Shared>())
{
    GstMedia::init();
    m_shared->owner = this;
    m_pipeline = gst_pipeline_new(nullptr);
    // Named rtpbin; the per-section pad names used elsewhere are this element's request pad
    // templates.
    m_rtpbin = gst_element_factory_make("rtpbin", "rtpbin");
    gst_bin_add(GST_BIN(m_pipeline), m_rtpbin);
    // Audio-visual profile with feedback: picture loss reports go out at once, not with the next
    // regular report.
    gst_util_set_object_arg(G_OBJECT(m_rtpbin), "rtp-profile", "avpf");
    // Jitter buffer latency, in milliseconds.
    g_object_set(m_rtpbin, "latency", guint(options.latencyMs), nullptr);
    // Each connection gets its own holder of the shared state, released through dropHolder when
    // the connection is destroyed, so the handlers never see freed state.
    g_signal_connect_data(m_rtpbin, "request-pt-map", G_CALLBACK(onRequestPtMap), holdShared(m_shared), dropHolder,
                          GConnectFlags(0));
    g_signal_connect_data(m_rtpbin, "pad-added", G_CALLBACK(onPadAdded), holdShared(m_shared), dropHolder, GConnectFlags(0));
    // Both remaining handlers need the shared state; this one needs none.
    g_signal_connect(m_rtpbin, "new-jitterbuffer", G_CALLBACK(onNewJitterBuffer), nullptr);
    GstMedia::watchBus(m_pipeline, this, m_log);
}

// Shutdown order matters: streaming threads stop seeing the owner and receive callback first, then
// ICE closes so no more datagrams arrive, and only then is the pipeline stopped and released.
PlainRtpSession::~PlainRtpSession()
{
    {
        // After this, pads added while stopping go to a fakesink, and posted sends find no owner.
        std::lock_guard<std::mutex> guard(m_shared->lock);
        m_shared->owner = nullptr;
        m_shared->receive = nullptr;
    }
    for (Section& s : m_sections)
        if (s.ice)
            s.ice->close();
    // Setting NULL stops the streaming threads before the last reference is dropped.
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    gst_object_unref(m_pipeline);
    GstMedia::releaseMemory();
}

// Only pads rtpbin adds after this call use the new callback.
void PlainRtpSession::setReceivePad(ReceivePad receive)
{
    std::lock_guard<std::mutex> guard(m_shared->lock);
    m_shared->receive = std::move(receive);
}

// Returns an empty string for an index outside the sections.
QString PlainRtpSession::mediaOf(int mline) const
{
    return mline >= 0 && mline < m_sections.size() ? m_sections.at(mline).media : QString();
}

// Appends a section and wires its inlets and RTCP outlet to rtpbin session N, where N is the
// returned index. A linking failure is reported through fail, but the index is still returned.
int PlainRtpSession::addSection(const QString& media, const QString& mid)
{
    const int index = m_sections.size();
    Section s;
    s.media = media;
    // Without a mid, the media kind plus index is used; for example, audio as section 0 gets
    // audio0.
    s.mid = mid.isEmpty() ? media + QString::number(index) : mid;
    // What comes in goes into rtpbin's session of this section; its reports go out.
    s.rtpIn = inletFor("application/x-rtp");
    s.rtcpIn = inletFor("application/x-rtcp");
    // The section is stored before linking so the index is valid even if a link fails; the stored
    // element pointers are owned by the pipeline once added.
    m_sections << s;
    GstElement* rtp = s.rtpIn;
    GstElement* rtcp = s.rtcpIn;
    GstElement* reports = outletFor(m_shared, index, true);
    gst_bin_add_many(GST_BIN(m_pipeline), rtp, rtcp, reports, nullptr);
    const QByteArray n = QByteArray::number(index);
    // RTCP leaves on send_rtcp_src_N whether or not the section sends media, so receive-only
    // sections still report.
    if (!linkPads(rtp, "src", m_rtpbin, ("recv_rtp_sink_" + n).constData(), Request::Sink) ||
        !linkPads(rtcp, "src", m_rtpbin, ("recv_rtcp_sink_" + n).constData(), Request::Sink) ||
        !linkPads(m_rtpbin, ("send_rtcp_src_" + n).constData(), reports, "sink", Request::Source))
        fail(QStringLiteral("cannot build the %1 section").arg(media));
    // Needed when the pipeline is already running, for example when a remote offer arrives after
    // start.
    for (GstElement* e : {rtp, rtcp, reports})
        gst_element_sync_state_with_parent(e);
    return index;
}

// Parses the chain into a bin whose unlinked pads are ghosted, so it exposes a src pad. It links
// that pad through rtpbin session index to a new appsink outlet and marks the section as sending.
// On failure the bin is detached and *bin set to null.
bool PlainRtpSession::linkSender(int index, const QString& chain, GstElement** bin, QString* error)
{
    GError* parseError = nullptr;
    *bin = gst_parse_bin_from_description(chain.toUtf8().constData(), TRUE, &parseError);
    if (!*bin) {
        if (error)
            *error = QString::fromUtf8(parseError ? parseError->message : "cannot build the media chain");
        g_clear_error(&parseError);
        return false;
    }
    g_clear_error(&parseError);
    gst_bin_add(GST_BIN(m_pipeline), *bin);
    const QByteArray n = QByteArray::number(index);
    // Sends to the media outlet, that is, not RTCP.
    GstElement* out = outletFor(m_shared, index, false);
    gst_bin_add(GST_BIN(m_pipeline), out);
    if (!linkPads(*bin, "src", m_rtpbin, ("send_rtp_sink_" + n).constData(), Request::Sink) ||
        !linkPads(m_rtpbin, ("send_rtp_src_" + n).constData(), out, "sink", Request::None)) {
        if (error)
            *error = QStringLiteral("cannot link the media chain to section %1").arg(index);
        GstMedia::detach(*bin);
        *bin = nullptr;
        return false;
    }
    // The outlet starts before the chain so packets have somewhere to go once the chain produces
    // them.
    gst_element_sync_state_with_parent(out);
    gst_element_sync_state_with_parent(*bin);
    // describe uses this to choose sendrecv or sendonly instead of recvonly.
    m_sections[index].sends = true;
    return true;
}

// Adding a sender this way makes the session the offerer, which in turn makes it ICE controlling
// in connectIce.
GstElement* PlainRtpSession::addSender(const QString& chain, const QString& media, const QString& codecPreferences,
                                       QString* error)
{
    m_offerer = true;
    const int index = addSection(media, QString());
    GstElement* bin = nullptr;
    if (!linkSender(index, chain, &bin, error))
        return nullptr;
    GstCaps* caps = nullptr;
    if (!codecPreferences.isEmpty()) {
        caps = gst_caps_from_string(codecPreferences.toUtf8().constData());
    } else if (GstPad* src = gst_element_get_static_pad(bin, "src")) {
        caps = gst_pad_query_caps(src, nullptr);
        gst_object_unref(src);
    }
    // Each caps structure becomes an offered payload. gst_structure_get_int leaves defaults on
    // missing fields, so a structure without payload keeps id -1 and is skipped. encoding-params
    // such as 2 becomes 2 channels; absent gives 0.
    for (guint i = 0; caps && i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        Payload p;
        gst_structure_get_int(s, "payload", &p.id);
        gst_structure_get_int(s, "clock-rate", &p.clockRate);
        p.name = QString::fromUtf8(gst_structure_get_string(s, "encoding-name")).toUpper();
        p.channels = QString::fromUtf8(gst_structure_get_string(s, "encoding-params")).toInt();
        if (p.id >= 0 && p.clockRate > 0 && !p.name.isEmpty())
            m_sections[index].payloads << p;
    }
    if (caps)
        gst_caps_unref(caps);
    // The error text is filled, but the linked bin is still returned.
    if (m_sections.at(index).payloads.isEmpty() && error)
        *error = QStringLiteral("the chain names no payload type");
    return bin;
}

// Attaches a sender to an existing section, such as one created from a remote offer.
GstElement* PlainRtpSession::addSenderTo(int mline, const QString& chain, QString* error)
{
    if (mline < 0 || mline >= m_sections.size()) {
        if (error)
            *error = QStringLiteral("no section %1").arg(mline);
        return nullptr;
    }
    GstElement* bin = nullptr;
    return linkSender(mline, chain, &bin, error) ? bin : nullptr;
}

// Data flows only after this; the ICE checks run independently.
void PlainRtpSession::start()
{
    gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
}

// ICE is set up first so the description carries each section's credentials. The description is
// emitted through the event queue, so listeners get it after this call returns.
void PlainRtpSession::createOffer()
{
    connectIce();
    const QString sdp = describe(true);
    QMetaObject::invokeMethod(this, [this, sdp] { emit localDescription(sdp); }, Qt::QueuedConnection);
    // Emits candidates gathered so far; later ones follow through localCandidatesChanged.
    for (int i = 0; i < m_sections.size(); ++i)
        onLocalCandidates(i);
}

// remoteDescriptionSet is emitted only if the offer was read; failures arrive through failed.
void PlainRtpSession::setRemoteOffer(const QString& sdp)
{
    if (!readRemote(sdp, true))
        return;
    QMetaObject::invokeMethod(this, [this] { emit remoteDescriptionSet(); }, Qt::QueuedConnection);
}

// connectIce is not needed here, since reading the offer already created each section's ICE
// connection.
void PlainRtpSession::createAnswer()
{
    const QString sdp = describe(false);
    QMetaObject::invokeMethod(this, [this, sdp] { emit localDescription(sdp); }, Qt::QueuedConnection);
    for (int i = 0; i < m_sections.size(); ++i)
        onLocalCandidates(i);
}

// The result is not needed, since any failure is already reported through fail.
void PlainRtpSession::setRemoteAnswer(const QString& sdp)
{
    readRemote(sdp, false);
}

// Reads a remote description. For an offer it creates one section per media line and takes its
// payloads and rtcp-mux. For an answer it maps media lines by position onto the local sections and
// records only caps. In both cases it then hands ICE credentials and candidates to each section.
bool PlainRtpSession::readRemote(const QString& sdp, bool offer)
{
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(sdp.toUtf8().constData(), &message) != GST_SDP_OK || !message) {
        fail(QStringLiteral("the far end's description cannot be read"));
        return false;
    }
    const guint count = gst_sdp_message_medias_len(message);
    // An answer must have exactly as many sections as were offered, since the lines are matched by
    // position.
    if (count == 0 || int(count) > JingleSdp::MaxContents || (!offer && int(count) != m_sections.size())) {
        gst_sdp_message_free(message);
        fail(QStringLiteral("the far end's description has %1 sections").arg(count));
        return false;
    }
    for (guint i = 0; i < count; ++i) {
        const GstSDPMedia* m = gst_sdp_message_get_media(message, i);
        const QString media = QString::fromUtf8(gst_sdp_media_get_media(m));
        // The index of a new section equals i only when no sections existed before the offer.
        const int index = offer ? addSection(media, attribute(m, message, "mid")) : int(i);
        Section& s = m_sections[index];
        // An answer keeps the local rtcp-mux choice.
        if (offer)
            s.rtcpMux = hasAttribute(m, "rtcp-mux");
        // The far end's direction, seen from there.
        s.receives = !hasAttribute(m, "recvonly") && !hasAttribute(m, "inactive");
        // The far end's payload types: what an offer makes possible, or what an answer chose.
        QList<Payload> payloads;
        // Stops after MaxPayloadTypes accepted payloads; formats without a usable rtpmap do not
        // count.
        for (guint f = 0; f < gst_sdp_media_formats_len(m) && payloads.size() < JingleSdp::MaxPayloadTypes; ++f) {
            Payload p;
            // A non-numeric format gives 0.
            p.id = QString::fromUtf8(gst_sdp_media_get_format(m, f)).toInt();
            // The trailing space keeps 11 from matching 111 opus/48000/2.
            const QString prefix = QString::number(p.id) + QLatin1Char(' ');
            for (guint a = 0; a < gst_sdp_media_attributes_len(m); ++a) {
                const GstSDPAttribute* attr = gst_sdp_media_get_attribute(m, a);
                const QString value = QString::fromUtf8(attr->value);
                if (g_strcmp0(attr->key, "rtpmap") != 0 || !value.startsWith(prefix))
                    continue;
                // For 111 opus/48000/2 the parts give OPUS, 48000 and 2; a missing channel part
                // gives 0.
                const QStringList parts = value.mid(prefix.size()).split(QLatin1Char('/'));
                p.name = parts.value(0).toUpper();
                p.clockRate = parts.value(1).toInt();
                p.channels = parts.value(2).toInt();
            }
            // A format with no rtpmap line keeps a clock rate of 0 and is dropped.
            if (p.clockRate > 0 && !p.name.isEmpty())
                payloads << p;
        }
        if (payloads.isEmpty()) {
            gst_sdp_message_free(message);
            fail(QStringLiteral("the far end's %1 names no payload type").arg(media));
            return false;
        }
        // The answer's choice goes only to the caps map; describe still uses the offered list.
        if (offer)
            s.payloads = payloads;
        {
            // onRequestPtMap reads this map on a streaming thread, so writes are guarded.
            std::lock_guard<std::mutex> guard(m_shared->lock);
            for (const Payload& p : payloads)
                m_shared->caps[{guint(index), guint(p.id)}] = capsOf(media, p.id, p.name, p.clockRate, p.channels);
        }
    }
    // Set before candidates are added, so each addRemoteCandidate below and later trickled ones
    // also start connectivity checks.
    m_remoteSet = true;
    QVector<QPair<QString, QString>> credentials;
    QVector<QStringList> candidates;
    // Credentials and candidate lines are copied out before the message is freed.
    for (guint i = 0; i < count; ++i) {
        const GstSDPMedia* m = gst_sdp_message_get_media(message, i);
        credentials << qMakePair(attribute(m, message, "ice-ufrag"), attribute(m, message, "ice-pwd"));
        QStringList lines;
        for (guint a = 0; a < gst_sdp_media_attributes_len(m) && lines.size() < JingleSdp::MaxCandidates; ++a) {
            const GstSDPAttribute* attr = gst_sdp_media_get_attribute(m, a);
            // The attribute value lacks the candidate: key, so it is put back for
            // JingleSdp::candidateFromSdp.
            if (g_strcmp0(attr->key, "candidate") == 0)
                lines << QStringLiteral("candidate:") + QString::fromUtf8(attr->value);
        }
        candidates << lines;
    }
    gst_sdp_message_free(message);
    // An offer's sections are known now, with their components (rtcp-mux or not).
    if (offer)
        connectIce();
    // credentials has one entry per media line, which here equals the section count in both cases.
    for (int i = 0; i < credentials.size(); ++i) {
        Section& s = m_sections[i];
        if (!s.ice)
            continue;
        s.ice->setRemoteUser(credentials.at(i).first);
        s.ice->setRemotePassword(credentials.at(i).second);
        for (const QString& line : candidates.at(i))
            addRemoteCandidate(i, line);
        // Starts, or restarts, the checks once credentials and known candidates are in place.
        s.ice->connectToHost();
    }
    return true;
}

// Creates an ICE connection for each section that lacks one; existing ones are left as they are,
// so calling it twice is harmless.
void PlainRtpSession::connectIce()
{
    for (int i = 0; i < m_sections.size(); ++i) {
        Section& s = m_sections[i];
        if (s.ice)
            continue;
        s.ice = new QXmppIceConnection(this);
        // The offerer controls nomination.
        s.ice->setIceControlling(m_offerer);
        s.ice->addComponent(1);
        // Component 2 carries RTCP only when it is not multiplexed.
        if (!s.rtcpMux)
            s.ice->addComponent(2);
        // Servers are taken by address: a name would hold up the window while it is looked up.
        const QUrl stun(m_options.stunServer);
        const QHostAddress stunHost(stun.host());
        // A host name, or no server at all, gives a null address, and that server is then not
        // used. Both servers default to port 3478 when the URL gives none.
        if (!stunHost.isNull())
            s.ice->setStunServer(stunHost, quint16(stun.port(3478)));
        const QUrl turn(m_options.turnServer);
        const QHostAddress turnHost(turn.host());
        if (!turnHost.isNull()) {
            s.ice->setTurnServer(turnHost, quint16(turn.port(3478)));
            s.ice->setTurnUser(turn.userName());
            s.ice->setTurnPassword(turn.password());
        }
        connect(s.ice, &QXmppIceConnection::localCandidatesChanged, this, [this, i] { onLocalCandidates(i); });
        // m_connected becomes true only when every section's ICE is connected; it is never set
        // back to false here.
        connect(s.ice, &QXmppIceConnection::connected, this, [this] {
            for (const Section& section : qAsConst(m_sections))
                if (!section.ice || !section.ice->isConnected())
                    return;
            m_connected = true;
        });
        connect(s.ice, &QXmppIceConnection::disconnected, this,
                [this] { fail(QStringLiteral("no connection to the far end (ICE)")); });
        // Each component routes its datagrams to onDatagram with its number, which decides RTP
        // versus RTCP there.
        for (int component = 1; component <= (s.rtcpMux ? 1 : 2); ++component)
            connect(s.ice->component(component), &QXmppIceComponent::datagramReceived, this,
                    [this, i, component](const QByteArray& datagram) { onDatagram(i, component, datagram); });
        // Binds on every local address discovered; a failure ends the session through fail.
        if (!s.ice->bind(QXmppIceComponent::discoverAddresses()))
            fail(QStringLiteral("cannot open a port for the %1").arg(s.media));
    }
}

QString PlainRtpSession::describe(bool offer) const
{
    // The session id is random in 1 to 0x7ffffffe; bounded excludes the upper limit.
    QString sdp = QStringLiteral("v=0\r\no=- %1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n")
                      .arg(QRandomGenerator::global()->bounded(1u, 0x7fffffffu));
    // An offer lists every payload; for example, an offer of 111 0 is answered with m=audio 9
    // RTP/AVPF 111 alone.
    for (const Section& s : m_sections) {
        // An answer names the offer's first payload type (the offerer's choice).
        const QList<Payload> payloads = offer ? s.payloads : s.payloads.mid(0, 1);
        QStringList ids;
        for (const Payload& p : payloads)
            ids << QString::number(p.id);
        // The mid lets the far end tie the line to its section.
        sdp += QStringLiteral("m=%1 9 RTP/AVPF %2\r\nc=IN IP4 0.0.0.0\r\na=mid:%3\r\n").arg(s.media, ids.join(' '), s.mid);
        if (s.ice)
            sdp += QStringLiteral("a=ice-ufrag:%1\r\na=ice-pwd:%2\r\n").arg(s.ice->localUser(), s.ice->localPassword());
        if (s.rtcpMux)
            sdp += QStringLiteral("a=rtcp-mux\r\n");
        // A section that does not send is described as recvonly even if the far end said it does
        // not send either.
        sdp += s.sends ? (s.receives ? QStringLiteral("a=sendrecv\r\n") : QStringLiteral("a=sendonly\r\n"))
                       : QStringLiteral("a=recvonly\r\n");
        for (const Payload& p : payloads) {
            sdp += QStringLiteral("a=rtpmap:%1 %2/%3").arg(p.id).arg(p.name).arg(p.clockRate);
            if (p.channels > 0)
                sdp += QStringLiteral("/%1").arg(p.channels);
            sdp += QStringLiteral("\r\n");
            // Video payloads ask for NACK and picture loss feedback, matching rtcp-fb-nack-pli in
            // capsOf.
            if (s.media == QLatin1String("video"))
                sdp += QStringLiteral("a=rtcp-fb:%1 nack pli\r\n").arg(p.id);
        }
    }
    return sdp;
}

// Emits each new local candidate of a section once, as an SDP line, queued for after the current
// call.
void PlainRtpSession::onLocalCandidates(int index)
{
    if (index < 0 || index >= m_sections.size() || !m_sections.at(index).ice)
        return;
    Section& s = m_sections[index];
    const QList<QXmppJingleCandidate> all = s.ice->localCandidates();
    // candidatesSent marks how far the list was already emitted; for example, with 3 sent and 5
    // now known, only the 4th and 5th go out.
    for (int i = s.candidatesSent; i < all.size(); ++i) {
        const QString line = candidateLine(all.at(i));
        if (!line.isEmpty())
            QMetaObject::invokeMethod(this, [this, index, line] { emit localCandidate(index, line); }, Qt::QueuedConnection);
    }
    // Advanced even past candidates that could not be converted, so they are not retried.
    s.candidatesSent = all.size();
}

// Ignored when the section is unknown, has no ICE yet, or the line is empty or unparsable.
void PlainRtpSession::addRemoteCandidate(int mline, const QString& candidate)
{
    if (mline < 0 || mline >= m_sections.size() || !m_sections.at(mline).ice || candidate.isEmpty())
        return;
    QDomDocument doc;
    const QDomElement element = JingleSdp::candidateFromSdp(candidate, doc);
    if (element.isNull())
        return;
    QXmppJingleCandidate c;
    c.parse(element);
    // With rtcp-mux only component 1 exists, so a component 2 candidate is dropped.
    if (c.component() < 1 || c.component() > (m_sections.at(mline).rtcpMux ? 1 : 2))
        return;
    m_sections[mline].ice->addRemoteCandidate(c);
    // Before a remote description, candidates are only stored; the checks start in readRemote.
    if (m_remoteSet)
        m_sections[mline].ice->connectToHost();
}

// Datagrams shorter than 8 bytes or longer than MaxDatagram are dropped before reaching GStreamer.
void PlainRtpSession::onDatagram(int index, int component, const QByteArray& datagram)
{
    if (index >= m_sections.size() || datagram.size() < 8 || datagram.size() > MaxDatagram)
        return;
    const Section& s = m_sections.at(index);
    // Component 2 carries only RTCP; on component 1 the packet type decides.
    const bool rtcp = component == 2 || isRtcp(datagram);
    // Reports come whichever way the media go; media only from an end that said it sends.
    if (!rtcp && !s.receives)
        return;
    // Copied into a new buffer; gst_app_src_push_buffer takes ownership of it.
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, gsize(datagram.size()), nullptr);
    gst_buffer_fill(buffer, 0, datagram.constData(), gsize(datagram.size()));
    // The appsrc drops old queued data past MaxQueuedBytes instead of growing.
    gst_app_src_push_buffer(GST_APP_SRC(rtcp ? s.rtcpIn : s.rtpIn), buffer);
}

// Runs on the session's thread via Shared::send. Packets are dropped until the section's ICE is
// connected.
void PlainRtpSession::sendOut(int index, bool rtcp, const QByteArray& packet)
{
    if (index >= m_sections.size())
        return;
    const Section& s = m_sections.at(index);
    if (!s.ice || !s.ice->isConnected())
        return;
    // RTCP uses component 2 only when not multiplexed; everything else goes on component 1.
    if (QXmppIceComponent* c = s.ice->component(rtcp && !s.rtcpMux ? 2 : 1))
        c->sendDatagram(packet);
}

// Asks every received video stream for a key frame. Returns true if at least one head accepted the
// request.
bool PlainRtpSession::requestKeyFrame()
{
    // References are taken under the lock and the events sent after it is released, so the
    // streaming threads are not held up.
    std::vector<GstElement*> heads;
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        for (GstElement* e : m_shared->videoHeads)
            if (e)
                heads.push_back(GST_ELEMENT(gst_object_ref(e)));
    }
    // Upstream into rtpbin's session, which sends it as a picture loss report.
    bool sent = false;
    // |= keeps true once any head accepted.
    for (GstElement* head : heads) {
        sent |= GstMedia::askKeyFrameUpstream(head);
        gst_object_unref(head);
    }
    return sent;
}

// Only the first failure is reported; later calls do nothing.
void PlainRtpSession::fail(const QString& why)
{
    // The signal is queued, so fail can be called from constructors of sections and from inside
    // ICE handlers without reentering the caller.
    if (m_failed)
        return;
    m_failed = true;
    QMetaObject::invokeMethod(this, [this, why] { emit failed(why, false); }, Qt::QueuedConnection);
}

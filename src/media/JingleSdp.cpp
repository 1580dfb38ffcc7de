#include "media/JingleSdp.h"

#include <QHash>
#include <QRegularExpression>

namespace JingleSdp {
namespace {

// What goes into an SDP line must not start another line.
QString clean(const QString& text)
{
    QString out = text.left(256);
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    return out;
}

// Attribute values that end up in SDP tokens: no spaces either.
QString token(const QString& text)
{
    QString out = clean(text);
    out.replace(QLatin1Char(' '), QLatin1Char('?'));
    return out;
}

bool isNumber(const QString& text, qint64 low, qint64 high)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    return ok && v >= low && v <= high;
}

bool isSsrc(const QString& text)
{
    return isNumber(text, 0, 0xffffffffLL);
}

QList<QDomElement> children(const QDomElement& parent, const QString& tag, const QString& ns = QString())
{
    QList<QDomElement> list;
    for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag))
        if (ns.isEmpty() || e.namespaceURI() == ns)
            list << e;
    return list;
}

// `senders` is said from the session's view; an SDP direction from its writer's.
QString direction(const QString& senders, bool writtenByInitiator)
{
    if (senders == QLatin1String("none"))
        return QStringLiteral("inactive");
    if (senders == QLatin1String("initiator"))
        return writtenByInitiator ? QStringLiteral("sendonly") : QStringLiteral("recvonly");
    if (senders == QLatin1String("responder"))
        return writtenByInitiator ? QStringLiteral("recvonly") : QStringLiteral("sendonly");
    return QStringLiteral("sendrecv");
}

QString senders(const QString& direction, bool writtenByInitiator)
{
    if (direction == QLatin1String("inactive"))
        return QStringLiteral("none");
    if (direction == QLatin1String("sendonly"))
        return writtenByInitiator ? QStringLiteral("initiator") : QStringLiteral("responder");
    if (direction == QLatin1String("recvonly"))
        return writtenByInitiator ? QStringLiteral("responder") : QStringLiteral("initiator");
    return QStringLiteral("both");
}

struct Section
{
    QString media;
    QStringList payloads;
    QStringList lines; // a= lines, without "a="
};

QList<Section> sections(const QString& sdp, QStringList* session)
{
    QList<Section> list;
    const QStringList lines = sdp.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("m="))) {
            const QStringList parts = line.mid(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            Section s;
            s.media = parts.value(0);
            s.payloads = parts.mid(3);
            list << s;
        } else if (line.startsWith(QLatin1String("a="))) {
            if (list.isEmpty())
                *session << line.mid(2);
            else
                list.last().lines << line.mid(2);
        }
    }
    return list;
}

// "name:value" attributes of a section whose name is `name`.
QStringList values(const Section& s, const QString& name)
{
    QStringList out;
    const QString prefix = name + QLatin1Char(':');
    for (const QString& line : s.lines)
        if (line.startsWith(prefix))
            out << line.mid(prefix.size());
    return out;
}

bool has(const Section& s, const QString& flag)
{
    return s.lines.contains(flag);
}

} // namespace

QString candidateToSdp(const QDomElement& c)
{
    const QString component = c.attribute(QStringLiteral("component"));
    const QString port = c.attribute(QStringLiteral("port"));
    const QString priority = c.attribute(QStringLiteral("priority"));
    const QString ip = c.attribute(QStringLiteral("ip"));
    if (!isNumber(component, 1, 2) || !isNumber(port, 0, 65535) || priority.toLongLong() <= 0 || ip.isEmpty())
        return {};
    QString type = c.attribute(QStringLiteral("type"), QStringLiteral("host"));
    if (!QStringList{"host", "srflx", "prflx", "relay"}.contains(type))
        return {};
    if (c.attribute(QStringLiteral("protocol"), QStringLiteral("udp")).compare(QLatin1String("udp"), Qt::CaseInsensitive) != 0)
        return {};
    QString line = QStringLiteral("candidate:%1 %2 UDP %3 %4 %5 typ %6")
                       .arg(token(c.attribute(QStringLiteral("foundation"), QStringLiteral("1"))), component, priority,
                            token(ip), port, type);
    const QString relAddr = c.attribute(QStringLiteral("rel-addr"));
    const QString relPort = c.attribute(QStringLiteral("rel-port"));
    if (!relAddr.isEmpty() && isNumber(relPort, 0, 65535))
        line += QStringLiteral(" raddr %1 rport %2").arg(token(relAddr), relPort);
    return line;
}

QDomElement candidateFromSdp(const QString& attribute, QDomDocument& doc)
{
    QString text = attribute.trimmed();
    if (text.startsWith(QLatin1String("a=")))
        text = text.mid(2);
    if (!text.startsWith(QLatin1String("candidate:")))
        return {};
    const QStringList f = text.mid(10).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // ICE-UDP carries UDP candidates only.
    if (f.size() < 8 || f.at(6) != QLatin1String("typ") || f.at(2).compare(QLatin1String("udp"), Qt::CaseInsensitive) != 0)
        return {};
    QDomElement c = doc.createElementNS(QString::fromLatin1(IceNs), QStringLiteral("candidate"));
    c.setAttribute(QStringLiteral("foundation"), f.at(0));
    c.setAttribute(QStringLiteral("component"), f.at(1));
    c.setAttribute(QStringLiteral("protocol"), f.at(2).toLower());
    c.setAttribute(QStringLiteral("priority"), f.at(3));
    c.setAttribute(QStringLiteral("ip"), f.at(4));
    c.setAttribute(QStringLiteral("port"), f.at(5));
    c.setAttribute(QStringLiteral("type"), f.at(7));
    QString generation = QStringLiteral("0");
    for (int i = 8; i + 1 < f.size(); i += 2) {
        if (f.at(i) == QLatin1String("raddr"))
            c.setAttribute(QStringLiteral("rel-addr"), f.at(i + 1));
        else if (f.at(i) == QLatin1String("rport"))
            c.setAttribute(QStringLiteral("rel-port"), f.at(i + 1));
        else if (f.at(i) == QLatin1String("generation"))
            generation = f.at(i + 1);
    }
    c.setAttribute(QStringLiteral("generation"), generation);
    c.setAttribute(QStringLiteral("network"), QStringLiteral("0"));
    c.setAttribute(QStringLiteral("id"), QStringLiteral("%1-%2-%3").arg(f.at(0), f.at(1), f.at(5)));
    return c;
}

Description toSdp(const QDomElement& jingle, bool writtenByInitiator)
{
    Description d;
    const QList<QDomElement> contents = children(jingle, QStringLiteral("content"));
    if (contents.isEmpty() || contents.size() > MaxContents) {
        d.error = QStringLiteral("%1 contents").arg(contents.size());
        return d;
    }
    QString sdp = QStringLiteral("v=0\r\no=- %1 2 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n")
                      .arg(qHash(jingle.attribute(QStringLiteral("sid"))) & 0x7fffffff);
    // Grouped contents share one transport (XEP-0338), as a WebRTC peer bundles them.
    for (const QDomElement& group : children(jingle, QStringLiteral("group"))) {
        QStringList names;
        for (const QDomElement& c : children(group, QStringLiteral("content")))
            names << token(c.attribute(QStringLiteral("name")));
        if (!names.isEmpty())
            sdp += QStringLiteral("a=group:%1 %2\r\n").arg(token(group.attribute(QStringLiteral("semantics"))),
                                                           names.join(QLatin1Char(' ')));
    }
    bool encrypted = true;
    for (const QDomElement& content : contents) {
        const QDomElement description = content.firstChildElement(QStringLiteral("description"));
        const QDomElement transport = content.firstChildElement(QStringLiteral("transport"));
        const QString media = description.attribute(QStringLiteral("media"));
        if (description.namespaceURI() != QLatin1String(RtpNs) || (media != "audio" && media != "video")) {
            d.error = QStringLiteral("a content that is not RTP audio or video");
            return d;
        }
        if (transport.namespaceURI() != QLatin1String(IceNs)) {
            d.error = QStringLiteral("a transport that is not ICE-UDP");
            return d;
        }
        const QList<QDomElement> payloads = children(description, QStringLiteral("payload-type"));
        if (payloads.isEmpty() || payloads.size() > MaxPayloadTypes) {
            d.error = QStringLiteral("%1 payload types").arg(payloads.size());
            return d;
        }
        QStringList ids;
        QString body;
        for (const QDomElement& p : payloads) {
            const QString id = p.attribute(QStringLiteral("id"));
            const QString name = token(p.attribute(QStringLiteral("name")));
            const QString clock = p.attribute(QStringLiteral("clockrate"));
            if (!isNumber(id, 0, 127) || name.isEmpty() || !isNumber(clock, 1, 10000000) || ids.contains(id))
                continue;
            ids << id;
            QString rtpmap = QStringLiteral("a=rtpmap:%1 %2/%3").arg(id, name, clock);
            const QString channels = p.attribute(QStringLiteral("channels"));
            if (isNumber(channels, 2, 8))
                rtpmap += QLatin1Char('/') + channels;
            body += rtpmap + QStringLiteral("\r\n");
            QStringList params;
            for (const QDomElement& param : children(p, QStringLiteral("parameter")))
                params << QStringLiteral("%1=%2").arg(token(param.attribute(QStringLiteral("name"))),
                                                      token(param.attribute(QStringLiteral("value"))));
            if (!params.isEmpty())
                body += QStringLiteral("a=fmtp:%1 %2\r\n").arg(id, params.join(QLatin1Char(';')));
            for (const QDomElement& fb : children(p, QStringLiteral("rtcp-fb"), QString::fromLatin1(FeedbackNs))) {
                const QString subtype = token(fb.attribute(QStringLiteral("subtype")));
                body += QStringLiteral("a=rtcp-fb:%1 %2%3\r\n")
                            .arg(id, token(fb.attribute(QStringLiteral("type"))),
                                 subtype.isEmpty() ? QString() : QLatin1Char(' ') + subtype);
            }
        }
        if (ids.isEmpty()) {
            d.error = QStringLiteral("no usable payload type");
            return d;
        }
        const QString name = token(content.attribute(QStringLiteral("name")));
        sdp += QStringLiteral("m=%1 9 UDP/TLS/RTP/SAVPF %2\r\nc=IN IP4 0.0.0.0\r\n").arg(media, ids.join(QLatin1Char(' ')));
        sdp += QStringLiteral("a=mid:%1\r\n").arg(name);
        sdp += QStringLiteral("a=ice-ufrag:%1\r\na=ice-pwd:%2\r\n")
                   .arg(token(transport.attribute(QStringLiteral("ufrag"))),
                        token(transport.attribute(QStringLiteral("pwd"))));
        const QDomElement fingerprint = transport.firstChildElement(QStringLiteral("fingerprint"));
        const QString value = fingerprint.text().trimmed();
        if (!fingerprint.isNull() && fingerprint.namespaceURI() == QLatin1String(DtlsNs) && !value.isEmpty()) {
            const QString hash = token(fingerprint.attribute(QStringLiteral("hash")));
            sdp += QStringLiteral("a=fingerprint:%1 %2\r\n").arg(hash, token(value));
            const QString setup = fingerprint.attribute(QStringLiteral("setup"), QStringLiteral("actpass"));
            sdp += QStringLiteral("a=setup:%1\r\n").arg(token(setup));
            d.fingerprintHashes << hash;
            d.fingerprints << token(value);
        } else {
            encrypted = false;
            d.fingerprintHashes << QString();
            d.fingerprints << QString();
        }
        sdp += QStringLiteral("a=%1\r\n").arg(direction(content.attribute(QStringLiteral("senders")), writtenByInitiator));
        if (!description.firstChildElement(QStringLiteral("rtcp-mux")).isNull())
            sdp += QStringLiteral("a=rtcp-mux\r\n");
        for (const QDomElement& ext : children(description, QStringLiteral("rtp-hdrext"), QString::fromLatin1(HeaderExtNs)))
            if (isNumber(ext.attribute(QStringLiteral("id")), 1, 255))
                sdp += QStringLiteral("a=extmap:%1 %2\r\n").arg(ext.attribute(QStringLiteral("id")),
                                                                token(ext.attribute(QStringLiteral("uri"))));
        sdp += body;
        // The sender's streams (XEP-0339): a receiver maps what arrives to its section by them.
        int sources = 0;
        for (const QDomElement& group : children(description, QStringLiteral("ssrc-group"), QString::fromLatin1(SourceNs))) {
            QStringList ssrcs;
            for (const QDomElement& source : children(group, QStringLiteral("source")))
                if (isSsrc(source.attribute(QStringLiteral("ssrc"))))
                    ssrcs << source.attribute(QStringLiteral("ssrc"));
            if (!ssrcs.isEmpty() && ++sources <= MaxSources)
                sdp += QStringLiteral("a=ssrc-group:%1 %2\r\n").arg(token(group.attribute(QStringLiteral("semantics"))),
                                                                     ssrcs.join(QLatin1Char(' ')));
        }
        for (const QDomElement& source : children(description, QStringLiteral("source"), QString::fromLatin1(SourceNs))) {
            const QString ssrc = source.attribute(QStringLiteral("ssrc"));
            if (!isSsrc(ssrc))
                continue;
            for (const QDomElement& param : children(source, QStringLiteral("parameter")))
                if (++sources <= MaxSources)
                    sdp += QStringLiteral("a=ssrc:%1 %2:%3\r\n")
                               .arg(ssrc, token(param.attribute(QStringLiteral("name"))),
                                    clean(param.attribute(QStringLiteral("value"))));
        }
        const QList<QDomElement> candidates = children(transport, QStringLiteral("candidate"));
        for (int i = 0; i < candidates.size() && i < MaxCandidates; ++i) {
            const QString line = candidateToSdp(candidates.at(i));
            if (!line.isEmpty())
                sdp += QStringLiteral("a=%1\r\n").arg(line);
        }
        d.contents << name;
    }
    d.sdp = sdp;
    d.encrypted = encrypted;
    return d;
}

bool appendContents(const QString& sdp, bool writtenByInitiator, QDomDocument& doc, QDomElement& jingle, QString* error)
{
    QStringList session;
    const QList<Section> list = sections(sdp, &session);
    if (list.isEmpty()) {
        if (error)
            *error = QStringLiteral("no media in the session description");
        return false;
    }
    for (const QString& line : qAsConst(session))
        if (line.startsWith(QLatin1String("group:BUNDLE "))) {
            QDomElement group = doc.createElementNS(QStringLiteral("urn:xmpp:jingle:apps:grouping:0"), QStringLiteral("group"));
            group.setAttribute(QStringLiteral("semantics"), QStringLiteral("BUNDLE"));
            for (const QString& mid : line.mid(13).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                QDomElement c = doc.createElement(QStringLiteral("content"));
                c.setAttribute(QStringLiteral("name"), mid);
                group.appendChild(c);
            }
            jingle.appendChild(group);
        }
    const QString sessionFingerprint = [&] {
        for (const QString& line : qAsConst(session))
            if (line.startsWith(QLatin1String("fingerprint:")))
                return line.mid(12);
        return QString();
    }();
    const QString sessionSetup = [&] {
        for (const QString& line : qAsConst(session))
            if (line.startsWith(QLatin1String("setup:")))
                return line.mid(6);
        return QString();
    }();
    for (const Section& s : list) {
        QDomElement content = doc.createElement(QStringLiteral("content"));
        content.setAttribute(QStringLiteral("creator"), QStringLiteral("initiator"));
        content.setAttribute(QStringLiteral("name"), values(s, QStringLiteral("mid")).value(0, s.media));
        QString dir = QStringLiteral("sendrecv");
        for (const char* d : {"sendonly", "recvonly", "inactive"})
            if (has(s, QLatin1String(d)))
                dir = QLatin1String(d);
        content.setAttribute(QStringLiteral("senders"), senders(dir, writtenByInitiator));

        QDomElement description = doc.createElementNS(QString::fromLatin1(RtpNs), QStringLiteral("description"));
        description.setAttribute(QStringLiteral("media"), s.media);
        QHash<QString, QStringList> fmtp;
        for (const QString& v : values(s, QStringLiteral("fmtp")))
            fmtp.insert(v.section(QLatin1Char(' '), 0, 0), v.section(QLatin1Char(' '), 1).split(QLatin1Char(';'), Qt::SkipEmptyParts));
        QHash<QString, QStringList> feedback;
        for (const QString& v : values(s, QStringLiteral("rtcp-fb")))
            feedback[v.section(QLatin1Char(' '), 0, 0)] << v.section(QLatin1Char(' '), 1);
        QHash<QString, QString> rtpmap;
        for (const QString& v : values(s, QStringLiteral("rtpmap")))
            rtpmap.insert(v.section(QLatin1Char(' '), 0, 0), v.section(QLatin1Char(' '), 1));
        for (const QString& id : s.payloads) {
            const QStringList map = rtpmap.value(id).split(QLatin1Char('/'));
            if (map.size() < 2)
                continue;
            QDomElement p = doc.createElement(QStringLiteral("payload-type"));
            p.setAttribute(QStringLiteral("id"), id);
            p.setAttribute(QStringLiteral("name"), map.at(0));
            p.setAttribute(QStringLiteral("clockrate"), map.at(1));
            if (map.size() > 2)
                p.setAttribute(QStringLiteral("channels"), map.at(2));
            for (const QString& kv : fmtp.value(id)) {
                QDomElement param = doc.createElement(QStringLiteral("parameter"));
                param.setAttribute(QStringLiteral("name"), kv.section(QLatin1Char('='), 0, 0).trimmed());
                param.setAttribute(QStringLiteral("value"), kv.section(QLatin1Char('='), 1).trimmed());
                p.appendChild(param);
            }
            for (const QString& fb : feedback.value(id) + feedback.value(QStringLiteral("*"))) {
                QDomElement e = doc.createElementNS(QString::fromLatin1(FeedbackNs), QStringLiteral("rtcp-fb"));
                e.setAttribute(QStringLiteral("type"), fb.section(QLatin1Char(' '), 0, 0));
                const QString subtype = fb.section(QLatin1Char(' '), 1);
                if (!subtype.isEmpty())
                    e.setAttribute(QStringLiteral("subtype"), subtype);
                p.appendChild(e);
            }
            description.appendChild(p);
        }
        for (const QString& v : values(s, QStringLiteral("extmap"))) {
            QDomElement e = doc.createElementNS(QString::fromLatin1(HeaderExtNs), QStringLiteral("rtp-hdrext"));
            e.setAttribute(QStringLiteral("id"), v.section(QLatin1Char(' '), 0, 0).section(QLatin1Char('/'), 0, 0));
            e.setAttribute(QStringLiteral("uri"), v.section(QLatin1Char(' '), 1, 1));
            description.appendChild(e);
        }
        QStringList ssrcOrder;
        QHash<QString, QDomElement> sources;
        for (const QString& v : values(s, QStringLiteral("ssrc"))) {
            const QString ssrc = v.section(QLatin1Char(' '), 0, 0);
            const QString attribute = v.section(QLatin1Char(' '), 1);
            if (!sources.contains(ssrc)) {
                QDomElement source = doc.createElementNS(QString::fromLatin1(SourceNs), QStringLiteral("source"));
                source.setAttribute(QStringLiteral("ssrc"), ssrc);
                sources.insert(ssrc, source);
                ssrcOrder << ssrc;
            }
            QDomElement param = doc.createElement(QStringLiteral("parameter"));
            param.setAttribute(QStringLiteral("name"), attribute.section(QLatin1Char(':'), 0, 0));
            param.setAttribute(QStringLiteral("value"), attribute.section(QLatin1Char(':'), 1));
            sources[ssrc].appendChild(param);
        }
        for (const QString& ssrc : qAsConst(ssrcOrder))
            description.appendChild(sources.value(ssrc));
        for (const QString& v : values(s, QStringLiteral("ssrc-group"))) {
            QDomElement group = doc.createElementNS(QString::fromLatin1(SourceNs), QStringLiteral("ssrc-group"));
            const QStringList parts = v.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            group.setAttribute(QStringLiteral("semantics"), parts.value(0));
            for (const QString& ssrc : parts.mid(1)) {
                QDomElement source = doc.createElement(QStringLiteral("source"));
                source.setAttribute(QStringLiteral("ssrc"), ssrc);
                group.appendChild(source);
            }
            description.appendChild(group);
        }
        if (has(s, QStringLiteral("rtcp-mux")))
            description.appendChild(doc.createElement(QStringLiteral("rtcp-mux")));
        content.appendChild(description);

        QDomElement transport = doc.createElementNS(QString::fromLatin1(IceNs), QStringLiteral("transport"));
        transport.setAttribute(QStringLiteral("ufrag"), values(s, QStringLiteral("ice-ufrag")).value(0));
        transport.setAttribute(QStringLiteral("pwd"), values(s, QStringLiteral("ice-pwd")).value(0));
        const QString fp = values(s, QStringLiteral("fingerprint")).value(0, sessionFingerprint);
        if (!fp.isEmpty()) {
            QDomElement f = doc.createElementNS(QString::fromLatin1(DtlsNs), QStringLiteral("fingerprint"));
            f.setAttribute(QStringLiteral("hash"), fp.section(QLatin1Char(' '), 0, 0));
            f.setAttribute(QStringLiteral("setup"), values(s, QStringLiteral("setup")).value(0, sessionSetup));
            f.appendChild(doc.createTextNode(fp.section(QLatin1Char(' '), 1).trimmed()));
            transport.appendChild(f);
        }
        for (const QString& line : s.lines) {
            QDomElement c = candidateFromSdp(line, doc);
            if (!c.isNull())
                transport.appendChild(c);
        }
        content.appendChild(transport);
        jingle.appendChild(content);
    }
    return true;
}

bool keepFirstPayload(QDomElement& jingle, const QStringList& accepted)
{
    for (QDomElement content : children(jingle, QStringLiteral("content"))) {
        QDomElement description = content.firstChildElement(QStringLiteral("description"));
        const QList<QDomElement> payloads = children(description, QStringLiteral("payload-type"));
        QString chosen;
        for (const QDomElement& p : payloads)
            if (accepted.contains(p.attribute(QStringLiteral("name")), Qt::CaseInsensitive)) {
                chosen = p.attribute(QStringLiteral("id"));
                break;
            }
        if (chosen.isEmpty())
            return false;
        for (QDomElement p : payloads) {
            bool repairs = false;
            if (p.attribute(QStringLiteral("name")).compare(QLatin1String("rtx"), Qt::CaseInsensitive) == 0)
                for (const QDomElement& param : children(p, QStringLiteral("parameter")))
                    repairs |= param.attribute(QStringLiteral("name")) == QLatin1String("apt") &&
                               param.attribute(QStringLiteral("value")) == chosen;
            if (p.attribute(QStringLiteral("id")) != chosen && !repairs)
                description.removeChild(p);
        }
    }
    return true;
}

} // namespace JingleSdp

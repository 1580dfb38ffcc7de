// Jingle contents and session descriptions, both ways: what a call needs survives the round trip,
// and a peer's text can neither break the description's lines nor grow it without bound.
#include "media/JingleSdp.h"

#include <QtTest>

namespace {

// The caller owns `doc`, so the returned element stays valid while the caller keeps it; namespace
// processing is on.
QDomElement parse(const QString& xml, QDomDocument& doc)
{
    doc.setContent(xml, true);
    return doc.documentElement();
}

// %1 to %5 are replaced in one pass in argument order. Every content gets rtcp-mux and the ICE
// credentials uf and pw; `transportExtra` holds the fingerprint and candidates.
QString content(const QString& name, const QString& payloads, const QString& transportExtra,
                const QString& senders = QStringLiteral("both"), const QString& media = QStringLiteral("video"))
{
    return QStringLiteral("<content creator='initiator' name='%1' senders='%4'>"
                          "<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='%5'>%2<rtcp-mux/></description>"
                          "<transport xmlns='urn:xmpp:jingle:transports:ice-udp:1' ufrag='uf' pwd='pw'>%3</transport>"
                          "</content>")
        .arg(name, payloads, transportExtra, senders, media);
}

// VP8 as payload 96 with nack and nack pli feedback, plus rtx at 97 pointing back to 96 through
// apt, so each use carries two payload types.
const QString Vp8 = QStringLiteral(
    "<payload-type id='96' name='VP8' clockrate='90000'>"
    "<rtcp-fb xmlns='urn:xmpp:jingle:apps:rtp:rtcp-fb:0' type='nack'/>"
    "<rtcp-fb xmlns='urn:xmpp:jingle:apps:rtp:rtcp-fb:0' type='nack' subtype='pli'/></payload-type>"
    "<payload-type id='97' name='rtx' clockrate='90000'><parameter name='apt' value='96'/></payload-type>");
// A short value, not a real digest, which toSdp copies through unchanged; actpass leaves the DTLS
// role to the answerer.
const QString Fingerprint =
    QStringLiteral("<fingerprint xmlns='urn:xmpp:jingle:apps:dtls:0' hash='sha-256' setup='actpass'>AB:CD</fingerprint>");

QString jingle(const QString& contents)
{
    // A session-initiate with sid s1 and no initiator attribute, around whatever contents are
    // given.
    return QStringLiteral("<jingle xmlns='urn:xmpp:jingle:1' action='session-initiate' sid='s1'>%1</jingle>").arg(contents);
}

} // namespace

class TestJingleSdp : public QObject
{
    Q_OBJECT

private slots:
    // Offer → SDP → contents again: the elements a call is made of come back as they were.
    void roundTripKeepsWhatACallNeeds()
    {
        QDomDocument doc;
        // A cname holding a space and an FID group of two SSRCs check that values with spaces and
        // grouped sources both survive.
        const QString sources = QStringLiteral(
            "<source xmlns='urn:xmpp:jingle:apps:rtp:ssma:0' ssrc='1234'><parameter name='cname' value='robot cam'/></source>"
            "<ssrc-group xmlns='urn:xmpp:jingle:apps:rtp:ssma:0' semantics='FID'><source ssrc='1234'/><source ssrc='5678'/></ssrc-group>");
        QString offer = content("video1", Vp8 + sources, Fingerprint +
                                "<candidate component='1' foundation='1' generation='0' id='c1' ip='10.77.0.2' "
                                "network='0' port='5000' priority='2015363327' protocol='udp' type='host'/>");
        // true writes the SDP from the initiator's side, so `senders` values are read from its
        // view.
        const JingleSdp::Description d = JingleSdp::toSdp(parse(jingle(offer), doc), true);
        QVERIFY2(d.error.isEmpty(), qPrintable(d.error));
        QVERIFY(d.encrypted);
        QCOMPARE(d.contents, QStringList{"video1"});
        QCOMPARE(d.fingerprints, QStringList{"AB:CD"});
        // Each expected line is matched with its CRLF, so it must end where the expected text
        // ends. The m-line lists 96 and 97 in offer order, with port 9 and the DTLS-SRTP profile.
        for (const char* line : {"m=video 9 UDP/TLS/RTP/SAVPF 96 97", "a=mid:video1", "a=ice-ufrag:uf", "a=ice-pwd:pw",
                                 "a=fingerprint:sha-256 AB:CD", "a=setup:actpass", "a=sendrecv", "a=rtcp-mux",
                                 "a=rtpmap:96 VP8/90000", "a=rtcp-fb:96 nack", "a=rtcp-fb:96 nack pli",
                                 "a=rtpmap:97 rtx/90000", "a=fmtp:97 apt=96", "a=ssrc:1234 cname:robot cam",
                                 "a=ssrc-group:FID 1234 5678",
                                 "a=candidate:1 1 UDP 2015363327 10.77.0.2 5000 typ host"})
            QVERIFY2(d.sdp.contains(QLatin1String(line) + QStringLiteral("\r\n")), line);

        QDomDocument out;
        QDomElement j = out.createElement("jingle");
        // Converts back in the same role, the initiator, so the direction maps to the same
        // `senders` it came from.
        QVERIFY(JingleSdp::appendContents(d.sdp, true, out, j, nullptr));
        const QDomElement c = j.firstChildElement("content");
        QCOMPARE(c.attribute("name"), QStringLiteral("video1"));
        QCOMPARE(c.attribute("senders"), QStringLiteral("both"));
        const QDomElement description = c.firstChildElement("description");
        QCOMPARE(description.elementsByTagName("payload-type").size(), 2);
        // Both feedback entries come back, and they sit on the VP8 payload type, since rtx had
        // none.
        QCOMPARE(description.elementsByTagName("rtcp-fb").size(), 2);
        QCOMPARE(description.firstChildElement("source").attribute("ssrc"), QStringLiteral("1234"));
        QCOMPARE(description.firstChildElement("ssrc-group").elementsByTagName("source").size(), 2);
        const QDomElement transport = c.firstChildElement("transport");
        QCOMPARE(transport.firstChildElement("fingerprint").text(), QStringLiteral("AB:CD"));
        QCOMPARE(transport.firstChildElement("fingerprint").attribute("setup"), QStringLiteral("actpass"));
        QCOMPARE(transport.firstChildElement("candidate").attribute("ip"), QStringLiteral("10.77.0.2"));
        // The SDP wrote the protocol as UDP, yet the element carries it in lower case.
        QCOMPARE(transport.firstChildElement("candidate").attribute("protocol"), QStringLiteral("udp"));
    }

    // `senders` is said from the session's view, an SDP direction from its writer's.
    void directionsFollowTheWriter_data()
    {
        QTest::addColumn<QString>("senders");
        QTest::addColumn<bool>("byInitiator");
        QTest::addColumn<QString>("direction");
        // From the offer the initiator writes, an initiator that sends is "sendonly".
        QTest::newRow("initiator sends, its offer") << "initiator" << true << "sendonly";
        // The same senders value in the responder's answer reads "recvonly", because the writer
        // now receives.
        QTest::newRow("initiator sends, the answer") << "initiator" << false << "recvonly";
        QTest::newRow("responder sends, the offer") << "responder" << true << "recvonly";
        QTest::newRow("responder sends, its answer") << "responder" << false << "sendonly";
        // "both" and "none" read the same from either side, so one role each is enough.
        QTest::newRow("both") << "both" << false << "sendrecv";
        QTest::newRow("none") << "none" << true << "inactive";
    }
    void directionsFollowTheWriter()
    {
        QFETCH(QString, senders);
        QFETCH(bool, byInitiator);
        QFETCH(QString, direction);
        QDomDocument doc;
        // Each row's senders value goes into an offer written from the row's role.
        const JingleSdp::Description d = JingleSdp::toSdp(parse(jingle(content("v", Vp8, Fingerprint, senders)), doc), byInitiator);
        QVERIFY(d.sdp.contains("a=" + direction + "\r\n"));
        QDomDocument out;
        QDomElement j = out.createElement("jingle");
        QVERIFY(JingleSdp::appendContents(d.sdp, byInitiator, out, j, nullptr));
        // Mapping back in the same role must restore the original senders, whichever direction was
        // written.
        QCOMPARE(j.firstChildElement("content").attribute("senders"), senders);
    }

    // What cannot be a call is refused whole, and no offer text reaches the SDP unbounded or as
    // a line of its own.
    void hostileOffers_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("no contents") << jingle(QString()) << true << false;
        // Five copies of the same content, each named "a".
        QTest::newRow("five contents") << jingle(content("a", Vp8, Fingerprint).repeated(5)) << true << false;
        QTest::newRow("not RTP") << jingle(content("a", Vp8, Fingerprint, "both", "text")) << true << false;
        QTest::newRow("no payload type") << jingle(content("a", QString(), Fingerprint)) << true << false;
        // 300 lies outside RTP's 7-bit payload type range of 0 to 127.
        QTest::newRow("payload ids out of range") << jingle(content("a", "<payload-type id='300' name='VP8' clockrate='90000'/>", Fingerprint)) << true << false;
        // A missing fingerprint is not a refusal: the description is built but marked unencrypted,
        // and the caller decides what to do with it.
        QTest::newRow("no fingerprint") << jingle(content("a", Vp8, QString())) << false << false;
        // The fingerprint has no xmlns of its own, so it takes the transport's ICE-UDP namespace
        // and does not count as DTLS.
        QTest::newRow("a fingerprint of another namespace")
            << jingle(content("a", Vp8, "<fingerprint hash='sha-256'>AB</fingerprint>")) << false << false;
        // Character references keep the CR and LF in the parsed attribute value; the name tries to
        // add a fingerprint line of its own, which must not appear.
        QTest::newRow("a line break in a name")
            << jingle(content("a&#13;&#10;a=fingerprint:sha-256 00", Vp8, QString())) << false << false;
        // One content with a fingerprint and one without leaves the whole description unencrypted.
        QTest::newRow("one content of two unencrypted")
            << jingle(content("a", Vp8, Fingerprint) + content("b", Vp8, QString())) << false << false;
    }
    void hostileOffers()
    {
        QFETCH(QString, xml);
        QFETCH(bool, refused);
        QFETCH(bool, encrypted);
        QDomDocument doc;
        const JingleSdp::Description d = JingleSdp::toSdp(parse(xml, doc), true);
        // A refusal is signalled only by a non-empty error; only descriptions that were not
        // refused have their SDP checked below.
        QCOMPARE(!d.error.isEmpty(), refused);
        QCOMPARE(d.encrypted, encrypted);
        if (refused)
            return;
        for (const QString& line : d.sdp.split("\r\n", Qt::SkipEmptyParts)) {
            // After splitting on CRLF, a stray CR or LF left in a line would mean offer text had
            // started a line of its own.
            QVERIFY2(!line.contains('\n') && !line.contains('\r'), qPrintable(line));
            // 600 characters is the bound set here for any one line; a failure prints only the
            // first 80 characters.
            QVERIFY2(line.size() < 600, qPrintable(line.left(80)));
        }
        QVERIFY(!d.sdp.contains("a=fingerprint:sha-256 00"));
    }

    // ICE-UDP carries UDP alone: webrtcbin's TCP candidates never go out, and none come in.
    void onlyUdpCandidates()
    {
        QDomDocument doc;
        // A TCP candidate from the SDP side gives a null element, so it never goes out.
        QVERIFY(JingleSdp::candidateFromSdp("candidate:1 1 TCP 1518280447 10.77.0.1 9 typ host tcptype active", doc).isNull());
        const QDomElement udp = JingleSdp::candidateFromSdp("candidate:2 1 UDP 2015363327 10.77.0.1 41269 typ srflx "
                                                             "raddr 10.0.0.1 rport 5000", doc);
        QCOMPARE(udp.attribute("type"), QStringLiteral("srflx"));
        QCOMPARE(udp.attribute("rel-addr"), QStringLiteral("10.0.0.1"));
        // The srflx candidate round-trips exactly, with rel-addr and the port written back as
        // raddr and rport.
        QCOMPARE(JingleSdp::candidateToSdp(udp),
                 QStringLiteral("candidate:2 1 UDP 2015363327 10.77.0.1 41269 typ srflx raddr 10.0.0.1 rport 5000"));
        QDomElement tcp = udp.cloneNode().toElement();
        tcp.setAttribute("protocol", "tcp");
        // An incoming candidate marked tcp yields an empty string, so it never reaches the SDP.
        QVERIFY(JingleSdp::candidateToSdp(tcp).isEmpty());
        QDomElement badPort = udp.cloneNode().toElement();
        badPort.setAttribute("port", "70000");
        // 70000 is past the UDP port maximum of 65535, and the candidate is dropped in the same
        // way.
        QVERIFY(JingleSdp::candidateToSdp(badPort).isEmpty());
    }

    // The robot's first choice of what this end decodes is taken, with its retransmission type.
    void theOfferersChoiceIsKept()
    {
        QDomDocument doc;
        // Offer order is AV1, H264 with its rtx 103, then VP8 with its rtx 97.
        const QString payloads = QStringLiteral("<payload-type id='100' name='AV1' clockrate='90000'/>"
                                                "<payload-type id='102' name='H264' clockrate='90000'/>"
                                                "<payload-type id='103' name='rtx' clockrate='90000'><parameter name='apt' value='102'/></payload-type>") +
                                 Vp8;
        QDomElement j = parse(jingle(content("v", payloads, Fingerprint)), doc);
        // The list names VP8 first, yet H264 comes first in the offer and is the one kept: the
        // offer's order wins over the list's. The call edits `j` in place.
        QVERIFY(JingleSdp::keepFirstPayload(j, {"VP8", "H264"}));
        QStringList kept;
        const QDomNodeList list = j.elementsByTagName("payload-type");
        for (int i = 0; i < list.size(); ++i)
            kept << list.at(i).toElement().attribute("id");
        // Only H264 and the rtx whose apt names 102 remain; AV1, VP8 and VP8's rtx 97 are removed.
        QCOMPARE(kept, (QStringList{"102", "103"}));
        QDomElement none = parse(jingle(content("v", "<payload-type id='100' name='AV1' clockrate='90000'/>", Fingerprint)), doc);
        // When no offered codec is in the list, the result is false.
        QVERIFY(!JingleSdp::keepFirstPayload(none, {"VP8"}));
    }
};

// No application object is created; these conversions need no event loop.
QTEST_APPLESS_MAIN(TestJingleSdp)
#include "tst_jinglesdp.moc"

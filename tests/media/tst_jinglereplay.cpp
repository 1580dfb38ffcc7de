// A standard XMPP client calling the controller: the proposal and offer a desktop client sends
// (its audio and video call, with this test's addresses and fingerprint), replayed against the
// controller's link, and its answers checked element by element.
#include "link/EmbeddedServer.h"
#include "link/OperatorWords.h"
#include "link/XmppTestClient.h"
#include "media/DomStanza.h"
#include "media/XmppCallLink.h"
#include "support/TempDir.h"

#include <QDomDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Every message and IQ a client receives, kept.
struct Inbox : QXmppClientExtension
{
    // Deep copies of every stanza the caller's client hands to this extension, kept in arrival
    // order so that find() returns the earliest match.
    QList<QDomDocument> stanzas;
    // Returns false, so each stanza is only recorded here and still goes on to the client's other
    // extensions, including the one that completes the sign-in.
    bool handleStanza(const QDomElement& stanza) override
    {
        QDomDocument copy;
        // The stanza is imported deeply into a document of its own, so the copy stays readable
        // after the client has finished with the element it was given.
        copy.appendChild(copy.importNode(stanza, true));
        stanzas << copy;
        return false;
    }
    // The first received stanza with a child `tag` (in `ns`) that `match` accepts.
    QDomElement find(const QString& tag, const QString& ns, std::function<bool(const QDomElement&)> match = {}) const
    {
        // Only the first child element named `tag` is tested, so a stanza whose match sits on a
        // second child of the same name is never found; an empty `match` accepts any such child.
        for (const QDomDocument& d : stanzas) {
            const QDomElement child = d.documentElement().firstChildElement(tag);
            if (!child.isNull() && child.namespaceURI() == ns && (!match || match(child)))
                return d.documentElement();
        }
        // A null element means nothing has matched yet, and the QTRY_ macros below poll on exactly
        // that.
        return {};
    }
};

// %1 is the controller's address and %2 the call id that the later proceed, reject and
// session-initiate must echo; it offers audio and video.
const char* const Propose = R"(<message xmlns='jabber:client' to='%1' type='chat' id='m1'>
  <propose xmlns='urn:xmpp:jingle-message:0' id='%2'>
    <description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'/>
    <description xmlns='urn:xmpp:jingle:apps:rtp:1' media='video'/>
  </propose>
</message>)";

// The client's session-initiate: every codec it offers, SDES keys beside the DTLS fingerprint,
// candidates for two components inline, no transport-info to follow.
const char* const Initiate = R"(<iq xmlns='jabber:client' id='i1' type='set' to='%1'>
  <jingle xmlns='urn:xmpp:jingle:1' action='session-initiate' initiator='%3' sid='%2'>
    <content creator='initiator' name='audio' senders='both'>
      <description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'>
        <payload-type id='111' channels='2' clockrate='48000' name='opus'>
          <parameter name='useinbandfec' value='1'/>
        </payload-type>
        <payload-type id='112' clockrate='32000' name='speex'/>
        <payload-type id='9' clockrate='8000' name='G722'/>
        <payload-type id='0' clockrate='8000' name='PCMU'/>
        <payload-type id='8' clockrate='8000' name='PCMA'/>
        <encryption>
          <crypto crypto-suite='AES_CM_128_HMAC_SHA1_80' key-params='inline:/mS2MWLfC4XctLIwoLkDanM0sOoPLMdVNi5zEfC/' tag='1'/>
        </encryption>
        <rtcp-mux/>
      </description>
      <transport xmlns='urn:xmpp:jingle:transports:ice-udp:1' ufrag='QFfa' pwd='5udGtFW/9seNcQu7dQ4CLA'>
        %4
        <candidate component='1' foundation='1' generation='0' id='c1' ip='10.77.0.2' network='0' port='50696' priority='2015363327' protocol='udp' type='host'/>
        <candidate component='2' foundation='1' generation='0' id='c2' ip='10.77.0.2' port='35560' network='0' priority='2015363326' protocol='udp' type='host'/>
      </transport>
    </content>
    <content creator='initiator' name='video' senders='both'>
      <description xmlns='urn:xmpp:jingle:apps:rtp:1' media='video'>
        <payload-type id='98' clockrate='90000' name='VP8'>
          <rtcp-fb xmlns='urn:xmpp:jingle:apps:rtp:rtcp-fb:0' type='goog-remb'/>
          <rtcp-fb xmlns='urn:xmpp:jingle:apps:rtp:rtcp-fb:0' type='ccm' subtype='fir'/>
          <rtcp-fb xmlns='urn:xmpp:jingle:apps:rtp:rtcp-fb:0' type='nack'/>
          <rtcp-fb xmlns='urn:xmpp:jingle:apps:rtp:rtcp-fb:0' type='nack' subtype='pli'/>
        </payload-type>
        <rtp-hdrext xmlns='urn:xmpp:jingle:apps:rtp:rtp-hdrext:0' id='1' uri='urn:3gpp:video-orientation'/>
        <encryption>
          <crypto crypto-suite='AES_CM_128_HMAC_SHA1_80' key-params='inline:esBrIgkK41NPYmoBnffHQdRIcHL9TYMIiRTWXmH3' tag='1'/>
        </encryption>
        <rtcp-mux/>
      </description>
      <transport xmlns='urn:xmpp:jingle:transports:ice-udp:1' ufrag='Qbfd' pwd='HgEd4Pqq3zgowmc7VdVG0G'>
        %4
        <candidate component='1' foundation='1' generation='0' id='c3' ip='10.77.0.2' network='0' port='54737' priority='2015363327' protocol='udp' type='host'/>
      </transport>
    </content>
  </jingle>
</iq>)";

// Substituted for %4 in both transports of Initiate; setup='actpass' leaves the DTLS role to the
// answerer, and the test expects the controller to answer 'active'.
const char* const Fingerprint = "<fingerprint xmlns='urn:xmpp:jingle:apps:dtls:0' hash='sha-256' setup='actpass'>"
                                "D3:82:E2:6C:E9:5F:47:12:52:C8:0A:7A:2B:AB:1B:B5:C1:5D:A6:4B:07:E5:03:D7:80:90:77:"
                                "44:77:E5:35:31</fingerprint>";

// Namespace processing is on, so namespaceURI() works on the result; on malformed XML the returned
// element is null.
QDomElement parse(const QString& xml)
{
    // Each parsed document stays referenced here for the whole run, so the element returned from a
    // temporary document stays usable after the caller lets it go.
    static QList<QDomDocument> kept;
    QDomDocument doc;
    doc.setContent(xml, true);
    kept << doc;
    return doc.documentElement();
}

// Only direct children are collected, in document order, which is why the tests can compare
// contents and payload types by position.
QList<QDomElement> childrenNamed(const QDomElement& parent, const QString& tag)
{
    QList<QDomElement> list;
    // Walking siblings by the same tag skips interleaved elements of other names, such as
    // encryption or rtcp-mux between payload types.
    for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag))
        list << e;
    return list;
}

} // namespace

class TestJingleReplay : public QObject
{
    Q_OBJECT

    struct Rig
    {
        // Members are built in declaration order and destroyed in reverse, so the link and the
        // caller go away before the server they are connected to.
        TempWorkDir dir;
        EmbeddedServer server;
        XmppCallLink link;
        XmppTestClient caller;
        // Created here but handed to the caller's client in start(); until start() runs it records
        // nothing.
        Inbox* inbox = new Inbox;
        QStringList logged;

        // Brings up the server, the controller's link and a caller signed in as `user`; the result
        // is false if the server cannot listen or the caller cannot log in.
        bool start(const QString& user)
        {
            // Both accounts must exist before listen(), because the link and the caller sign in as
            // soon as they are attached.
            server.addAccount("controller", "secret");
            server.addAccount(user, "secret");
            if (!server.listen())
                return false;
            // The link's configuration is written only after listen(), since the server's port is
            // known only then; TLS is off for this local server.
            dir.write("link.ini", QStringLiteral("jid = controller@localhost\npassword = secret\nhost = 127.0.0.1\n"
                                                 "port = %1\ntls = disabled\n")
                                      .arg(server.port())
                                      .toUtf8());
            // Every line the link writes to its media log is kept, so the unencrypted-call test
            // can count its notices.
            link.setMediaLog([this](const QString& line) { logged << line; });
            link.attach(5);
            // Only calls from the robot account are accepted; a caller that starts as "visitor" is
            // outside this rule, and the reject test depends on that.
            link.acceptCallsFrom(server.jidOf("robot"));
            // Index 0 puts the inbox ahead of the client's other extensions, so it sees each
            // stanza before any of them can claim it.
            caller.client.insertExtension(0, inbox);
            return caller.logIn(server, user, "desktop");
        }
        // The controller's full address, taken from the link's own client configuration, for `to`
        // and `responder` checks.
        QString controller() { return link.client().configuration().jid(); }
        // Raw XML goes out unchanged through the caller's client, so malformed or hostile stanzas
        // reach the controller exactly as written.
        void send(const QString& xml) { caller.client.sendPacket(DomStanza(parse(xml))); }
    };

private slots:
    void initTestCase()
    {
        // Without this variable the whole class is skipped rather than failed.
        if (qEnvironmentVariable("VELMORA_NETNS").isEmpty())
            QSKIP("needs the network namespace of scripts/lib/in-netns");
    }

    // propose → proceed, session-initiate → session-accept with one codec per content, DTLS only
    // (no SDES keys back), the controller the DTLS client, and its candidates by transport-info.
    void aStandardCallerIsTaken()
    {
        Rig rig;
        QVERIFY(rig.start("robot"));
        // Each emission carries the call's id first and its status second; the test reads them
        // with at(0) and at(1).
        QSignalSpy status(&rig.link, &RobotLink::callStatusChanged);
        const QString sid = QStringLiteral("3fcd286b-718c-4218-a96c-7995d8b57bcf");
        // The proposal has to be answered with proceed before the offer is sent, as a desktop
        // client does.
        rig.send(QString::fromLatin1(Propose).arg(QStringLiteral("controller@localhost"), sid));

        const QString jmi = QStringLiteral("urn:xmpp:jingle-message:0");
        QTRY_VERIFY(!rig.inbox->find("proceed", jmi).isNull());
        const QDomElement proceed = rig.inbox->find("proceed", jmi);
        QCOMPARE(proceed.tagName(), QStringLiteral("message"));
        QCOMPARE(proceed.attribute("to"), rig.caller.jid());
        QCOMPARE(proceed.firstChildElement("proceed").attribute("id"), sid);
        // A proceed on its own is not enough: a reject for the same proposal must not have been
        // sent alongside it.
        QVERIFY(rig.inbox->find("reject", jmi).isNull());

        // QString::arg with four arguments replaces %1 to %4 in one pass, and both %4 markers
        // receive the fingerprint.
        rig.send(QString::fromLatin1(Initiate).arg(rig.controller(), sid, rig.caller.jid(), QLatin1String(Fingerprint)));
        // The offer alone must raise a call; it waits up to 3 s for the first status change.
        QVERIFY(status.wait(3000));
        // The first change reports the call as ringing; the controller answers only once
        // answerCall is given that call's id.
        QCOMPARE(status.first().at(1).toInt(), int(RobotLink::CallRinging));
        rig.link.answerCall(status.first().at(0).toInt());

        const QString jingleNs = QStringLiteral("urn:xmpp:jingle:1");
        const auto isAccept = [](const QDomElement& j) { return j.attribute("action") == "session-accept"; };
        // The answer can take longer than the default poll, so this waits up to 5 s for a
        // session-accept.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.inbox->find("jingle", jingleNs, isAccept).isNull(), 5000);
        const QDomElement iq = rig.inbox->find("jingle", jingleNs, isAccept);
        QCOMPARE(iq.attribute("type"), QStringLiteral("set"));
        const QDomElement accept = iq.firstChildElement("jingle");
        QCOMPARE(accept.attribute("sid"), sid);
        QCOMPARE(accept.attribute("responder"), rig.controller());
        const QList<QDomElement> contents = childrenNamed(accept, "content");
        // One content for each offered content, in the offer's order, which the loop below relies
        // on.
        QCOMPARE(contents.size(), 2);

        const QStringList names{"audio", "video"};
        const QStringList payloads{"111 opus 48000", "98 VP8 90000"};
        for (int i = 0; i < 2; ++i) {
            const QDomElement content = contents.at(i);
            QCOMPARE(content.attribute("name"), names.at(i));
            QCOMPARE(content.attribute("creator"), QStringLiteral("initiator"));
            // The caller sends; the operator's microphone joins where there is one.
            QVERIFY(QStringList({"both", "initiator"}).contains(content.attribute("senders")));
            const QDomElement description = content.firstChildElement("description");
            QCOMPARE(description.namespaceURI(), QStringLiteral("urn:xmpp:jingle:apps:rtp:1"));
            QCOMPARE(description.attribute("media"), names.at(i));
            QStringList offered;
            // Retransmission types are left out of the count, and opus is compared
            // case-insensitively, so "111 OPUS 48000" still counts as "111 opus 48000"; other
            // codec names must keep their case.
            for (const QDomElement& p : childrenNamed(description, "payload-type"))
                if (p.attribute("name").compare("rtx", Qt::CaseInsensitive) != 0)
                    offered << QStringLiteral("%1 %2 %3").arg(p.attribute("id"), p.attribute("name").toLower() == "opus" ? "opus" : p.attribute("name"), p.attribute("clockrate"));
            // Exactly one codec per content: of the five audio codecs offered only opus at 111
            // remains, and of video only VP8 at 98.
            QCOMPARE(offered, QStringList{payloads.at(i)});
            // The offer carried SDES crypto lines; the answer must send no encryption element
            // back, so keys travel only over DTLS.
            QVERIFY(childrenNamed(description, "encryption").isEmpty());
            QVERIFY(!description.firstChildElement("rtcp-mux").isNull());
            const QDomElement transport = content.firstChildElement("transport");
            QCOMPARE(transport.namespaceURI(), QStringLiteral("urn:xmpp:jingle:transports:ice-udp:1"));
            QVERIFY(!transport.attribute("ufrag").isEmpty());
            QVERIFY(!transport.attribute("pwd").isEmpty());
            const QDomElement fingerprint = transport.firstChildElement("fingerprint");
            QCOMPARE(fingerprint.namespaceURI(), QStringLiteral("urn:xmpp:jingle:apps:dtls:0"));
            QCOMPARE(fingerprint.attribute("hash"), QStringLiteral("sha-256"));
            // The offer said actpass; 'active' makes the controller the DTLS client.
            QCOMPARE(fingerprint.attribute("setup"), QStringLiteral("active"));
            // 32 colon-separated pairs of upper-case hex, the length of a SHA-256 digest.
            QVERIFY(QRegularExpression("^([0-9A-F]{2}:){31}[0-9A-F]{2}$").match(fingerprint.text()).hasMatch());
        }
        const QDomElement video = contents.at(1).firstChildElement("description").firstChildElement("payload-type");
        QStringList feedback;
        // Type and subtype are joined and trimmed, so feedback with no subtype reads "nack" and
        // not "nack ".
        for (const QDomElement& fb : childrenNamed(video, "rtcp-fb"))
            feedback << (fb.attribute("type") + ' ' + fb.attribute("subtype")).trimmed();
        // Only nack and nack pli are required; other feedback types may be kept or dropped. On
        // failure the message lists what did come back.
        QVERIFY2(feedback.contains("nack") && feedback.contains("nack pli"), qPrintable(feedback.join(',')));

        // The controller's candidates follow the answer, each naming its content and credentials.
        const auto isTransportInfo = [](const QDomElement& j) { return j.attribute("action") == "transport-info"; };
        // Candidates are not inline in the answer; they arrive in a transport-info, and the test
        // waits up to 5 s for one.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.inbox->find("jingle", jingleNs, isTransportInfo).isNull(), 5000);
        // Only the first transport-info found is checked, and only its first content and
        // candidate.
        const QDomElement info = rig.inbox->find("jingle", jingleNs, isTransportInfo).firstChildElement("jingle");
        const QDomElement transport = info.firstChildElement("content").firstChildElement("transport");
        QVERIFY(names.contains(info.firstChildElement("content").attribute("name")));
        QVERIFY(!transport.attribute("ufrag").isEmpty());
        const QDomElement candidate = transport.firstChildElement("candidate");
        QCOMPARE(candidate.attribute("protocol"), QStringLiteral("udp"));
        QVERIFY(!candidate.attribute("ip").isEmpty());
    }

    // What such clients ask before they offer a call.
    void theFeaturesCallersLookForAreAdvertised()
    {
        Rig rig;
        QVERIFY(rig.start("robot"));
        // A service discovery query with no node, addressed to the controller's full address.
        rig.send(QStringLiteral("<iq xmlns='jabber:client' type='get' id='d1' to='%1'>"
                                "<query xmlns='http://jabber.org/protocol/disco#info'/></iq>")
                     .arg(rig.controller()));
        const QString disco = QStringLiteral("http://jabber.org/protocol/disco#info");
        QTRY_VERIFY(!rig.inbox->find("query", disco).isNull());
        QStringList features;
        // The reply's query element holds one feature element per namespace, each in its `var`
        // attribute.
        for (const QDomElement& f : childrenNamed(rig.inbox->find("query", disco).firstChildElement("query"), "feature"))
            features << f.attribute("var");
        // Each namespace a caller checks before offering must be present; a failure names the
        // missing one.
        for (const char* wanted :
             {"urn:xmpp:jingle:1", "urn:xmpp:jingle:apps:rtp:1", "urn:xmpp:jingle:apps:rtp:audio",
              "urn:xmpp:jingle:apps:rtp:video", "urn:xmpp:jingle:transports:ice-udp:1", "urn:xmpp:jingle:apps:dtls:0",
              "urn:xmpp:jingle-message:0"})
            QVERIFY2(features.contains(QLatin1String(wanted)), wanted);
    }

    // Proposals follow the calls' rules: from anyone but the robot of the sign-in, a reject.
    void aStrangersProposalIsRejected()
    {
        Rig rig;
        QVERIFY(rig.start("visitor"));
        QSignalSpy status(&rig.link, &RobotLink::callStatusChanged);
        // The proposal id p2 must come back in the reject, so the caller can match the refusal to
        // its proposal.
        rig.send(QString::fromLatin1(Propose).arg(QStringLiteral("controller@localhost"), QStringLiteral("p2")));
        const QString jmi = QStringLiteral("urn:xmpp:jingle-message:0");
        QTRY_VERIFY(!rig.inbox->find("reject", jmi).isNull());
        QCOMPARE(rig.inbox->find("reject", jmi).firstChildElement("reject").attribute("id"), QStringLiteral("p2"));
        QVERIFY(rig.inbox->find("proceed", jmi).isNull());
        // Checked once the reject has arrived: up to then no call was created for the stranger.
        QVERIFY(status.isEmpty());
    }

    // An offer without a DTLS fingerprint would carry the robot's picture in clear: declined,
    // the operator told, the log told once.
    void anUnencryptedCallIsDeclined()
    {
        Rig rig;
        QVERIFY(rig.start("robot"));
        QSignalSpy status(&rig.link, &RobotLink::callStatusChanged);
        QSignalSpy notices(&rig.link, &RobotLink::callNotice);
        // An empty fourth argument removes the fingerprint from both transports; the offer is sent
        // with no proposal before it, and with sid "plain".
        rig.send(QString::fromLatin1(Initiate).arg(rig.controller(), QStringLiteral("plain"), rig.caller.jid(), QString()));
        const QString jingleNs = QStringLiteral("urn:xmpp:jingle:1");
        const auto isTerminate = [](const QDomElement& j) { return j.attribute("action") == "session-terminate"; };
        QTRY_VERIFY(!rig.inbox->find("jingle", jingleNs, isTerminate).isNull());
        const QDomElement terminate = rig.inbox->find("jingle", jingleNs, isTerminate).firstChildElement("jingle");
        QCOMPARE(terminate.attribute("sid"), QStringLiteral("plain"));
        // The reason's first child names the cause; security-error marks the refusal as one about
        // encryption.
        QCOMPARE(terminate.firstChildElement("reason").firstChildElement().tagName(), QStringLiteral("security-error"));
        // QTRY_COMPARE waits until exactly one notice has arrived, and it fails if the count moves
        // past one in the meantime.
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), QString::fromLatin1(OperatorWords::callNotEncrypted));
        // Exactly one media-log line carries the operator's wording, so the log records the
        // refusal once and not once per content.
        QCOMPARE(rig.logged.filter(QString::fromLatin1(OperatorWords::callNotEncrypted)).size(), 1);
        // A declined offer never rings: no status change is emitted and no call stays active.
        QVERIFY(status.isEmpty());
        QVERIFY(rig.link.activeCalls().isEmpty());
    }
};

// A full application main, because the rig needs an event loop for the server, the sockets and the
// signals.
QTEST_MAIN(TestJingleReplay)
#include "tst_jinglereplay.moc"

#include "media/CallView.h"
#include "media/CallWindow.h"
#include "media/XmppCallLink.h"
#include "link/XmppTestClient.h"
#include "shell/RingingWindow.h"
#include "shell/SignIn.h"
#include "shell/StatusLine.h"
#include "sim/CallMedia.h"
#include "support/E2eRig.h"

#include <QDomElement>
#include <QPainter>
#include <QPushButton>
#include "media/JingleCalls.h"
#include <QXmppClientExtension.h>
#include <QtTest>

#include <memory>

namespace {

// The reason of each session-terminate a client receives.
struct TerminateReasons : QXmppClientExtension
{
    QStringList reasons;
    bool handleStanza(const QDomElement& stanza) override
    {
        const QDomElement jingle = stanza.firstChildElement(QStringLiteral("jingle"));
        if (stanza.tagName() == QLatin1String("iq") &&
            jingle.attribute(QStringLiteral("action")) == QLatin1String("session-terminate"))
            reasons << jingle.firstChildElement(QStringLiteral("reason")).firstChildElement().tagName();
        return false;
    }
};

// Another account on the operator's server that calls the operator with picture and sound.
struct Stranger : XmppTestClient
{
    JingleCalls* calls = new JingleCalls([](const QString&) { return CallGate::Verdict::Decline; }, {});
    TerminateReasons* reasons = new TerminateReasons;
    int callsTaken = 0; // calls of its own that ever became active

    Stranger()
    {
        client.addExtension(calls);
        client.insertExtension(0, calls->gate());
        client.insertExtension(0, reasons);
    }

    bool logIn(const EmbeddedServer& server)
    {
        return XmppTestClient::logIn(server, QStringLiteral("stranger"), QStringLiteral("home"),
                                     QStringLiteral("strangerpw"));
    }

    // Calls `jid` with a picture and a tone; the call is left to run its course.
    QPointer<JingleCall> call(const QString& jid)
    {
        JingleCall* call = calls->call(jid, {}, [](MediaSession& session) {
            new CallMedia(
                session, QSize(320, 240), 15, true,
                [](qint64) {
                    QImage frame(320, 240, QImage::Format_RGB32);
                    frame.fill(Qt::magenta);
                    return frame;
                },
                {}, &session);
        });
        QObject::connect(call, &JingleCall::stateChanged, [this, call](JingleCall::State state) {
            if (state == JingleCall::State::Active)
                ++callsTaken;
            else if (state == JingleCall::State::Ended)
                call->deleteLater();
        });
        return call;
    }
};

} // namespace

// Calls to the operator against the simulated robot through the real link: only the robot's own
// call, once it is expected, is ever taken; with Auto Answer off the operator answers it.
class TestCallsE2E : public QObject
{
    Q_OBJECT

    struct World : E2eRig
    {
        explicit World(const QByteArray& settings = {}) : E2eRig(settings)
        {
            server.addAccount(QStringLiteral("stranger"), QStringLiteral("strangerpw"));
            form = openController();
        }

        QString status() { return form->statusLine().caption(); }
        XmppCallLink* link() { return static_cast<XmppCallLink*>(state.skypeLink.get()); }
        QString operatorJid() { return link()->client().configuration().jid(); }
        // Every call the link ever made a call object for, by caller.
        void watchCallObjects()
        {
            connect(&link()->jingle(), &JingleCalls::callReceived,
                    [this](JingleCall* call) { callObjects << call->peer().section(QLatin1Char('/'), 0, 0); });
        }
        bool framePaintedFor(RobotLink::CallId call)
        {
            QSignalSpy painted(link(), &XmppCallLink::framePainted);
            return QTest::qWaitFor(
                [&] {
                    for (const auto& args : painted)
                        if (args.at(0).toInt() == call)
                            return true;
                    return false;
                },
                15000);
        }
        // The stranger's call ends declined without ever having been taken.
        bool strangerDeclined(Stranger& stranger)
        {
            const int before = stranger.reasons->reasons.size();
            QPointer<JingleCall> call = stranger.call(operatorJid());
            if (!call)
                return false;
            return QTest::qWaitFor([&] { return stranger.reasons->reasons.size() > before; }, 5000) &&
                   stranger.reasons->reasons.last() == QLatin1String("decline") && stranger.callsTaken == 0;
        }

        std::unique_ptr<TForm2> form;
        QStringList callObjects;
    };

private slots:
    void onlyTheRobotsCallIsTaken()
    {
        World w;
        Stranger stranger;
        QVERIFY(stranger.logIn(w.server));

        // Before the robot has accepted the sign-in: the stranger calls as soon as the link is up.
        bool calledEarly = false;
        QPointer<JingleCall> early;
        connect(w.form.get(), &TForm2::statusDisplayed, [&](const QString& text) {
            if (text == QLatin1String("Connecting") && !calledEarly) {
                calledEarly = true;
                w.watchCallObjects();
                early = stranger.call(w.operatorJid());
            }
        });
        w.form->signIn().SignInClick();
        QTRY_COMPARE_WITH_TIMEOUT(w.status(), QStringLiteral("Connected"), 8000);
        QVERIFY(calledEarly);
        QTRY_COMPARE_WITH_TIMEOUT(stranger.reasons->reasons, QStringList{QStringLiteral("decline")}, 5000);

        // The robot's call is the one answered, and its picture shows under the robot's name.
        const RobotLink::CallId robotCall = w.state.robotCall;
        QVERIFY(robotCall != 0);
        QVERIFY(w.framePaintedFor(robotCall));
        CallView* view = w.link()->callView(robotCall);
        QVERIFY(view && view->window());
        QCOMPARE(view->window()->windowTitle(), QStringLiteral("Lab"));

        // During the session.
        QVERIFY(w.strangerDeclined(stranger));
        QCOMPARE(w.state.robotCall, robotCall);

        // The operator mutes the microphone; the robot's next call after a camera switch keeps it.
        view->window()->setMicMuted(true);
        w.form->findChild<QPushButton*>(QStringLiteral("mainButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.state.robotCall != 0 && w.state.robotCall != robotCall, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(w.link()->callView(w.state.robotCall), 10000);
        QVERIFY(w.link()->callView(w.state.robotCall)->window()->micMuted());
        QVERIFY(w.framePaintedFor(w.state.robotCall));

        // After the session.
        w.form->signIn().DisconnectClick();
        QTRY_VERIFY_WITH_TIMEOUT(!w.form->keyPreview(), 5000);
        QVERIFY(w.strangerDeclined(stranger));

        QCOMPARE(stranger.callsTaken, 0);
        // Only the robot's calls ever became call objects, hence media, at the operator's end.
        QCOMPARE(w.callObjects, (QStringList{E2eRig::robotJid, E2eRig::robotJid}));
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* call = qobject_cast<CallWindow*>(window))
                QCOMPARE(call->windowTitle(), QStringLiteral("Lab"));
        QCOMPARE(w.link()->declinedCalls(), 3);
    }

    void answeringByHand_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("Answer") << true;
        QTest::newRow("Decline") << false;
    }
    void answeringByHand()
    {
        QFETCH(bool, answer);
        World w("autoAnswer:FALSE\n");
        w.form->signIn().SignInClick();
        RingingWindow* ringing = w.form->ringingWindow();
        QTRY_VERIFY_WITH_TIMEOUT(ringing->isVisible(), 8000);
        QCOMPARE(ringing->windowTitle(), QStringLiteral("Lab"));
        const RobotLink::CallId robotCall = w.state.robotCall;
        QVERIFY(robotCall != 0);
        // Nothing of the call's media runs before it is answered.
        QVERIFY(!w.link()->callView(robotCall));
        QTest::qWait(300);
        QVERIFY(!w.link()->callView(robotCall));

        ringing->findChild<QPushButton*>(answer ? QStringLiteral("answerButton") : QStringLiteral("declineButton"))
            ->click();
        QVERIFY(!ringing->isVisible());
        if (answer) {
            QTRY_COMPARE_WITH_TIMEOUT(w.status(), QStringLiteral("Connected"), 5000);
            QVERIFY(w.framePaintedFor(robotCall));
            QCOMPARE(w.link()->callView(robotCall)->window()->windowTitle(), QStringLiteral("Lab"));
        } else {
            QCOMPARE(w.status(), QStringLiteral("Call declined"));
            QVERIFY(!w.form->keyPreview());
            QCOMPARE(w.state.robotCall, 0);
            QTRY_VERIFY_WITH_TIMEOUT(w.link()->activeCalls().isEmpty(), 5000);
            QVERIFY(w.form->findChild<QWidget*>(QStringLiteral("SignIn"))->isEnabled());
        }
    }
};

QTEST_MAIN(TestCallsE2E)
#include "tst_calls_e2e.moc"

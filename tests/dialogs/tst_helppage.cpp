/*
 * Exercises the help dialog's pages: which page and mode each opener uses, the About page with and
 * without a robot's call information, the support and update links, and the accessory list. A
 * Fixture owns the controller state, a box recorder and the dialog. It swaps the dialog's modal
 * run and URL opener for recorders, so nothing blocks and no address is really opened. Layout
 * checks go through centred, which compares left and right margins, and through exact pixel
 * positions at scale factor 1.5. The update check talks to a local HTTP server that the test
 * starts itself.
 */
#include "dialogs/HelpPage.h"
#include "core/ControllerState.h"
#include "support/MessageBoxRecorder.h"
#include "support/TempDir.h"

#include <QLabel>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

class TestHelpPage : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        // Declared before dialog, which is built from state and boxes. Members initialise in
        // declaration order, so moving dialog above them would hand it unconstructed objects.
        ControllerState state;
        MessageBoxRecorder boxes;
        TPagesDlg dialog{state, boxes};
        // Gets one entry per modal run: true when the dialog was already visible as the run began.
        // Its size counts the modal runs.
        QList<bool> modalRunsWhileVisible;
        QList<QUrl> opened;

        Fixture()
        {
            // Modal runs show the dialog without blocking.
            dialog.runModal = [this](QDialog& d) {
                // Visibility is read before show, so it tells whether the opener hid the dialog
                // first.
                modalRunsWhileVisible << d.isVisible();
                d.show();
                return 0;
            };
            // Addresses are collected instead of opened, and each is reported as opened
            // successfully.
            dialog.openUrl = [this](const QUrl& url) {
                opened << url;
                return true;
            };
        }
        template <typename T = QLabel> T* get(const char* name)
        {
            T* widget = dialog.findChild<T*>(name);
            // A missing name aborts the whole run with qFatal instead of returning null, so a
            // mistyped object name shows at once.
            if (!widget)
                qFatal("no control %s", name);
            return widget;
        }
        QTabWidget* pages() { return get<QTabWidget>("PageControl"); }
        void openAccessories()
        {
            // Hidden first, so that show opens the dialog again with the accessories page already
            // current.
            dialog.hide();
            pages()->setCurrentIndex(TPagesDlg::accessoriesPage);
            dialog.show();
        }
    };

    static bool centred(QWidget* widget, QWidget* page)
    {
        // Accepts the widget as centred in page to within one pixel, since 2x + w - pw is the left
        // margin minus the right one. On a 400-wide page, a 100-wide label at x 150 gives 300 +
        // 100 - 400 = 0. At x 151 it gives 2, still accepted; at x 152 it gives 4 and fails.
        return qAbs(2 * widget->x() + widget->width() - page->width()) <= 2;
    }

private slots:
    // The robot's name and version are shown as they are, never as markup.
    void robotTextsArePlain()
    {
        Fixture f;
        // Markup in both the version and the robot's name must come out as literal characters, and
        // both labels must use plain text.
        f.state.robotVersion = QStringLiteral("<i>1234567</i>");
        f.dialog.showCallInfo(QStringLiteral("<b>Robot</b>"));
        QCOMPARE(f.get("robotHeading")->text(), QStringLiteral("\"<b>Robot</b>\" Configuration"));
        QCOMPARE(f.get("robotHeading")->textFormat(), Qt::PlainText);
        QCOMPARE(f.get("robotBody")->textFormat(), Qt::PlainText);
    }

    void openers_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("modal");
        QTest::newRow("About1 help") << "About1" << 0 << true;
        QTest::newRow("About2 about, main view") << "About2" << 1 << false;
        QTest::newRow("Help1 help") << "Help1" << 0 << true;
        QTest::newRow("About3 about, drive view") << "About3" << 1 << true;
    }
    void openers()
    {
        QFETCH(QString, opener);
        QFETCH(int, page);
        QFETCH(bool, modal);
        Fixture f;
        // Starting from the accessories page makes each opener prove that it switches to its own
        // page.
        f.pages()->setCurrentIndex(TPagesDlg::accessoriesPage);
        const QHash<QString, std::function<void()>> openers{
            {"About1", [&] { f.dialog.About1Click(); }},
            {"About2", [&] { f.dialog.About2Click(); }},
            {"Help1", [&] { f.dialog.Help1Click(); }},
            {"About3", [&] { f.dialog.About3Click(); }},
        };
        // About2 is the only opener run modeless, so it leaves modalRunsWhileVisible empty. Each
        // of the others adds one entry.
        openers[opener]();
        QCOMPARE(f.pages()->currentIndex(), page);
        QCOMPARE(f.modalRunsWhileVisible.size(), modal ? 1 : 0);
        QVERIFY(f.dialog.isVisible());
        // Every opener gives the window the same title, whichever page it shows.
        QCOMPARE(f.dialog.windowTitle(), QString("Help"));
    }

    void modelessThenModalReopensModal()
    {
        Fixture f;
        f.dialog.About2Click();
        f.dialog.About3Click();
        // A single false entry means About3 hid the dialog About2 had shown before starting its
        // modal run.
        QCOMPARE(f.modalRunsWhileVisible, QList<bool>{false});
    }

    void aboutPageOnShow()
    {
        Fixture f;
        f.dialog.About2Click();
        QCOMPARE(f.get("Label11")->text(), QString("VelmoraBot Controller"));
        QCOMPARE(f.get("Label1")->text(), QString("Version 1.66"));
        const QString notice = f.get("skypeLabel")->text();
        // The library notice must name the library, its licence and the protocol, and hold exactly
        // two CRLF breaks, so three lines.
        QVERIFY(notice.contains("QXmpp") && notice.contains("LGPL 2.1") && notice.contains("XMPP"));
        QCOMPARE(notice.count("\r\n"), 2);
        for (QWidget* label :
             {f.get("Label1"), f.get("robotHeading"), f.get("Label2"), f.get("Label3"), f.get("skypeLabel")})
            QVERIFY2(centred(label, f.get<QWidget>("About")), qPrintable(label->objectName()));
        // The heading is laid out centred but stays hidden, since no call information has been
        // shown.
        QVERIFY(!f.get("robotHeading")->isVisible());
    }

    void supportLinks()
    {
        Fixture f;
        f.dialog.About2Click();
        // Label2 on the About page and Label5 on the using page must both open one and the same
        // address.
        QTest::mouseClick(f.get("Label2"), Qt::LeftButton);
        f.pages()->setCurrentIndex(TPagesDlg::usingPage);
        QTest::mouseClick(f.get("Label5"), Qt::LeftButton);
        QCOMPARE(f.opened.size(), 2);
        QCOMPARE(f.opened.first(), f.opened.last());
        QCOMPARE(f.opened.first().path(), QString("/support.htm"));
        // Label5 shows the address it opens, and its tooltip repeats it.
        QCOMPARE(f.get("Label5")->text(), f.opened.first().toString());
        QVERIFY(f.get("Label5")->toolTip() == f.get("Label5")->text());
    }

    void checkForUpdatesLink()
    {
        TempWorkDir dir;
        QTcpServer server;
        QByteArray request;
        // Listening on loopback with no port given picks a free one, which is read back below for
        // the base URL.
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket* socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [&request, socket] {
                request += socket->readAll();
                // Reads until the blank line that ends the headers, then answers with body 1.66
                // and closes. Content-Length 4 matches those four bytes.
                if (request.contains("\r\n\r\n")) {
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\n1.66");
                    socket->disconnectFromHost();
                }
            });
        });
        Fixture f;
        // Pointing the check at the local server keeps the test off the network. The server's 1.66
        // equals the version Label1 shows, so the dialog must report it as current.
        f.dialog.updateCheck().setBaseUrl(QUrl(QString("http://127.0.0.1:%1").arg(server.serverPort())));
        f.dialog.About2Click();
        QTest::mouseClick(f.get("Label3"), Qt::LeftButton);
        // The box is compared right after the click, so the check has finished by the time
        // mouseClick returns.
        QCOMPARE(f.boxes.texts(), QStringList{"You have the latest Controller Application.\r\n"
                                              "Login to VelmoraBot to check for Robot Application updates."});
        // The dialog's own download names the program file.
        QVERIFY(
            request.contains("User-Agent: " + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8()));
    }

    void accessories_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QList<bool>>("devices"); // wheel encoder, laser, mast
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<bool>>("enabled");
        QTest::newRow("no robot") << false << QList<bool>{true, true, true}
                                  << QStringList{"Log in to a VelmoraBot to get an accessory List"}
                                  << QList<bool>{true};
        QTest::newRow("laser only") << true << QList<bool>{false, true, false}
                                    << QStringList{"1. Wheel Encoder  - Absent\r\n", "2. Laser Pointer  - Present\r\n",
                                                   "3. Motorized Mast  - Absent\r\n"}
                                    << QList<bool>{false, true, false};
        QTest::newRow("all present") << true << QList<bool>{true, true, true}
                                     << QStringList{"1. Wheel Encoder  - Present\r\n",
                                                    "2. Laser Pointer  - Present\r\n",
                                                    "3. Motorized Mast  - Present\r\n"}
                                     << QList<bool>{true, true, true};
    }
    void accessories()
    {
        QFETCH(bool, connected);
        QFETCH(QList<bool>, devices);
        QFETCH(QStringList, texts);
        QFETCH(QList<bool>, enabled);
        Fixture f;
        // A robot seen earlier leaves its lines behind; the page must redo them.
        f.state.robotConnected = true;
        f.openAccessories();
        f.state.robotConnected = connected;
        f.state.hasWheelEncoder = devices[0];
        f.state.hasLaser = devices[1];
        f.state.hasMast = devices[2];
        // Switching pages while the dialog is open runs the page's handler again.
        f.pages()->setCurrentIndex(TPagesDlg::aboutPage);
        f.pages()->setCurrentIndex(TPagesDlg::accessoriesPage);
        const QList<QLabel*> lines{f.get("accL1"), f.get("accL2"), f.get("accL3")};
        for (int i = 0; i < lines.size(); ++i) {
            // Line i is visible only when i is below the number of expected texts: one line
            // without a robot, three with one.
            QCOMPARE(lines[i]->isVisible(), i < texts.size());
            if (i < texts.size()) {
                QCOMPARE(lines[i]->text(), texts[i]);
                // An absent device's line is shown disabled, while the single no-robot line stays
                // enabled.
                QCOMPARE(lines[i]->isEnabled(), enabled[i]);
            }
        }
    }

    void callInfo_data()
    {
        QTest::addColumn<QString>("robotVersion");
        QTest::addColumn<QString>("body");
        // With x2y4c5166 the body reads application 166, firmware 2, hardware 4 and serial c5.
        // With ff in the serial place the serial line is dropped. The short x2 leaves the other
        // values empty but keeps every label.
        QTest::newRow("with serial") << "x2y4c5166"
                                     << "Robot Application Version 166\r\nFirmware Version 2\r\n"
                                        "Hardware Version 4\r\nSerial Number c5";
        QTest::newRow("no serial") << "x2y4ff166"
                                   << "Robot Application Version 166\r\nFirmware Version 2\r\n"
                                      "Hardware Version 4";
        QTest::newRow("short") << "x2"
                               << "Robot Application Version \r\nFirmware Version 2\r\n"
                                  "Hardware Version \r\nSerial Number ";
    }
    void callInfo()
    {
        QFETCH(QString, robotVersion);
        QFETCH(QString, body);
        Fixture f;
        f.state.scaleFactor = 1.5; // 412.5, 256.5 and 466.5 round to even
        f.state.robotVersion = robotVersion;
        f.dialog.About2Click();

        f.dialog.showCallInfo("Robot One");
        // Showing a call grows the dialog from 510 to 608 and moves Label2, Label3 and skypeLabel
        // down by 127 or 128 pixels. Rounding half up would give 413 and 467, so 412 and 466 pin
        // round-half-to-even.
        QCOMPARE(f.dialog.height(), 608);
        QCOMPARE(f.get("robotBody")->text(), body);
        QCOMPARE(f.get("robotHeading")->text(), QString("\"Robot One\" Configuration"));
        // During a call, Label1 reads Version Number instead of Version.
        QCOMPARE(f.get("Label1")->text(), QString("Version Number 1.66"));
        QCOMPARE(f.get("Label2")->y(), 384);
        QCOMPARE(f.get("Label3")->y(), 412);
        QCOMPARE(f.get("skypeLabel")->y(), 466);
        for (QWidget* item : std::initializer_list<QWidget*>{f.get("Label1"), f.get("robotBody"), f.get("robotHeading"),
                                                             f.get<QWidget>("Shape1")})
            QVERIFY2(centred(item, f.get<QWidget>("About")), qPrintable(item->objectName()));
        for (QWidget* item :
             std::initializer_list<QWidget*>{f.get("robotHeading"), f.get("robotBody"), f.get<QWidget>("Shape1")})
            QVERIFY(item->isVisible());

        // resetCallInfo hides the call block again and returns the height and positions to their
        // values without a call.
        f.dialog.resetCallInfo();
        QCOMPARE(f.dialog.height(), 510);
        QCOMPARE(f.get("Label2")->y(), 256);
        QCOMPARE(f.get("Label3")->y(), 285);
        QCOMPARE(f.get("skypeLabel")->y(), 339);
        for (QWidget* item :
             std::initializer_list<QWidget*>{f.get("robotHeading"), f.get("robotBody"), f.get<QWidget>("Shape1")})
            QVERIFY(!item->isVisible());
    }

    // In a dialog never opened before, the About page reached from the help page looks exactly
    // as when the dialog opens on it, with or without a robot's configuration on it.
    void aboutThroughTheHelpPageLooksAsOpenedDirectly_data()
    {
        QTest::addColumn<bool>("inCall");
        QTest::newRow("no call") << false;
        QTest::newRow("in a call") << true;
    }
    void aboutThroughTheHelpPageLooksAsOpenedDirectly()
    {
        QFETCH(bool, inCall);
        // Each call builds a fresh fixture, so neither way of reaching About sees what the other
        // did.
        const auto aboutPage = [inCall](bool throughHelp) {
            Fixture f;
            f.state.robotVersion = "x2y4A01166";
            if (inCall)
                f.dialog.showCallInfo("Robot One");
            if (throughHelp) {
                f.dialog.Help1Click();
                f.pages()->setCurrentIndex(TPagesDlg::aboutPage);
            } else {
                f.dialog.About3Click();
            }
            QWidget* page = f.get<QWidget>("About");
            QStringList places;
            for (const char* name :
                 {"Label1", "robotHeading", "robotBody", "Shape1", "Label2", "Label3", "skypeLabel"}) {
                QWidget* item = f.get<QWidget>(name);
                // A visible item whose geometry leaves the page rectangle gets a cut off mark
                // before its position line.
                if (item->isVisible() && !page->rect().contains(item->geometry()))
                    places << QStringLiteral("%1 cut off").arg(name);
                places << QStringLiteral("%1 %2,%3 %4x%5")
                              .arg(name)
                              .arg(item->x())
                              .arg(item->y())
                              .arg(item->width())
                              .arg(item->height());
            }
            return places;
        };
        const QStringList direct = aboutPage(false);
        QVERIFY2(!direct.join(' ').contains("cut off"), qPrintable(direct.join(" | ")));
        // The direct opening must have nothing cut off. Reaching About through the help page must
        // give identical names, positions and sizes.
        QCOMPARE(aboutPage(true), direct);
    }

    // The call may become active before the dialog was ever opened.
    void callInfoBeforeFirstOpening()
    {
        Fixture f;
        f.state.robotVersion = "x2y4c5166";
        f.dialog.showCallInfo("Robot One");
        f.dialog.About2Click();
        // Call information shown before the first opening must still be laid out and centred when
        // About2 opens the dialog.
        QVERIFY(f.get("robotBody")->isVisible());
        QVERIFY(centred(f.get("robotBody"), f.get<QWidget>("About")));
        QVERIFY(centred(f.get<QWidget>("Shape1"), f.get<QWidget>("About")));
    }
};

QTEST_MAIN(TestHelpPage)
#include "tst_helppage.moc"

/*
 * Tests TwifiDialog, which lists the networks from a stored robot reply as radio rows and, on OK,
 * asks before writing a switch for the chosen network. The WifiDialog fixture stores a reply in
 * state, calls wifiListShow as the dispatcher would, and waits for the dialog to activate. Tests
 * then check the rows, the recorded boxes, the link writes, and the state fields chosenNetwork and
 * wifiSwitching. Answers queued in boxes decide the question box, and failing writes or cleared
 * streams drive the error paths.
 */
#include "SettingsFixture.h"
#include "dialogs/wifiList.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

namespace {

struct WifiDialog : SettingsFixture
{
    // Every status text with its transient flag, as the main window would get it.
    QStringList statuses;
    // The widget passed to the dialog. It is shown at construction so the tests can see the dialog
    // hide it once a switch is sent.
    QWidget wifipanel;
    // The status callback joins each text and its flag into one string, so tests compare a plain
    // list.
    TwifiDialog dlg{state, boxes, sender, log,
                    [this](const QString& text, bool transient) {
                        statuses << text + (transient ? QStringLiteral(" (transient)") : QString());
                    },
                    &wifipanel};

    WifiDialog() { wifipanel.show(); }

    // The robot's list as the dispatcher stores it, then shown the way the dispatcher shows it.
    void open(const QString& reply)
    {
        state.wifiListReply = reply;
        dlg.wifiListShow();
        // Waiting for activation matters because the dialog reacts to activation, as the rebuild
        // test shows. A dialog that never activates aborts the run.
        if (!QTest::qWaitForWindowActive(&dlg))
            qFatal("dialog not activated");
    }
    QStringList names() const
    {
        QStringList result;
        for (int i = 0; i < dlg.rowCount(); ++i)
            result << dlg.rowName(i);
        return result;
    }
    void clickOK() { dlg.findChild<QPushButton*>("OKBtn")->click(); }
};

// Builds a reply of count networks with strengths 100 - i. For example, networks(2) gives
// E:Net1,99:Net2,98.
QString networks(int count)
{
    QString reply = "E";
    for (int i = 1; i <= count; ++i)
        reply += QString(":Net%1,%2").arg(i).arg(100 - i);
    return reply;
}

QList<bool> allSelectable(int count)
{
    QList<bool> result;
    for (int i = 0; i < count; ++i)
        result << true;
    return result;
}

} // namespace

class TestWifiList : public QObject
{
    Q_OBJECT

private slots:
    // The ~ in Home~Net shows as a space, and the strength gets a percent sign and a trailing
    // space. The row matching the current network starts checked even though the current network
    // has blanks around it. Pressing OK then warns, sends nothing and keeps the dialog open.
    void robotListGivesRowsAndTheNetworkInUseIsRefused()
    {
        WifiDialog f;
        f.state.currentNetwork = " Home Net ";
        f.open("E:Home~Net,80:Office,45");

        QCOMPARE(f.names(), (QStringList{"Home Net", "Office"}));
        QCOMPARE(f.dlg.rowStrength(0), QString("80% "));
        QCOMPARE(f.dlg.rowStrength(1), QString("45% "));
        QVERIFY(f.dlg.rowChecked(0));
        QVERIFY(!f.dlg.rowChecked(1));
        QCOMPARE(f.dlg.note(), QString());

        f.clickOK();
        QCOMPARE(f.boxes.boxes.size(), 1);
        QCOMPARE(f.boxes.boxes[0].caption, QString("Error"));
        QCOMPARE(f.boxes.boxes[0].icon, MessageBoxes::Icon::Warning);
        QCOMPARE(f.boxes.boxes[0].text, QString("Wireless Network you selected is the Network being used\r\n"
                                                "Select a different Network or press Cancel to exit"));
        QVERIFY(f.state.chosenNetwork.isEmpty());
        QVERIFY(f.dlg.isVisible());
        QVERIFY(f.link->writes.isEmpty());
        // The log joins the row name and the current network with its blanks kept.
        QVERIFY(f.logText().contains(" : Home Net : "
                                     " Home Net \r\n"));
    }

    // The question box has Yes/No buttons and three lines of text. Accepting it writes Y followed
    // by the name, hides the panel, sets wifiSwitching and chosenNetwork, and closes the dialog
    // with its rows cleared.
    void confirmingAnotherNetworkSendsTheSwitch()
    {
        WifiDialog f;
        f.state.currentNetwork = "Home Net";
        f.open("E:Home~Net,80:Office,45");
        f.dlg.checkRow(1);
        f.clickOK();

        QCOMPARE(f.boxes.boxes.size(), 1);
        QCOMPARE(f.boxes.boxes[0].caption, QString("Wifi Notification"));
        QCOMPARE(f.boxes.boxes[0].icon, MessageBoxes::Icon::Question);
        QCOMPARE(f.boxes.boxes[0].buttons, MessageBoxes::Yes | MessageBoxes::No);
        QCOMPARE(f.boxes.boxes[0].text.split("\r\n").size(), 3);
        QCOMPARE(f.link->writtenTexts(), QStringList{"YOffice"});
        QVERIFY(f.wifipanel.isHidden());
        QVERIFY(f.state.wifiSwitching);
        QCOMPARE(f.state.chosenNetwork, QString("Office"));
        QVERIFY(!f.dlg.isVisible());
        QCOMPARE(f.dlg.rowCount(), 0);
    }

    // A No answer leaves the dialog open, the row checked and the panel visible, with nothing
    // written.
    void answeringNoKeepsTheDialogAndTheChoice()
    {
        WifiDialog f;
        f.open("E:Home~Net,80:Office,45");
        f.boxes.answers.enqueue(MessageBoxes::No);
        f.dlg.checkRow(1);
        f.clickOK();

        QVERIFY(f.dlg.isVisible());
        QVERIFY(f.dlg.rowChecked(1));
        QVERIFY(f.link->writes.isEmpty());
        QVERIFY(!f.state.wifiSwitching);
        QVERIFY(f.wifipanel.isVisible());
    }

    void okWithoutAChoiceWarns()
    {
        WifiDialog f;
        f.open("E:Home~Net,80:Office,45");
        f.clickOK();
        QCOMPARE(f.boxes.texts(), QStringList{"Select an Wireless Network to switch to or press Cancel"});
        QVERIFY(f.dlg.isVisible());
        QVERIFY(f.link->writes.isEmpty());
    }

    // A failing write still closes the dialog but leaves wifiSwitching false, and no error box
    // follows the question.
    void failedSwitchStillClosesWithoutSwitching()
    {
        WifiDialog f;
        f.open("E:Home~Net,80:Office,45");
        f.link->failing << "write";
        f.dlg.checkRow(1);
        f.clickOK();
        QVERIFY(!f.dlg.isVisible());
        QVERIFY(!f.state.wifiSwitching);
        QCOMPARE(f.boxes.boxes.size(), 1); // only the question
    }

    // Cancel clears chosenNetwork even when it was set, empties the rows and writes nothing.
    void cancelForgetsTheChoice()
    {
        WifiDialog f;
        f.open("E:Home~Net,80:Office,45");
        f.state.chosenNetwork = "Office";
        f.dlg.findChild<QPushButton*>("CancelBtn")->click();
        QVERIFY(!f.dlg.isVisible());
        QVERIFY(f.state.chosenNetwork.isEmpty());
        QCOMPARE(f.dlg.rowCount(), 0);
        QVERIFY(f.link->writes.isEmpty());
    }

    // Only the first 8 networks get rows, and a longer list adds a note giving the total. An empty
    // list, or one that is only a trailing colon, notes that there is no network. An item without
    // a comma (x) or with an empty name gives a nameless row that cannot be selected. A
    // one-character name is a normal network.
    void rowsForUnusualLists_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<bool>>("selectable");
        QTest::addColumn<QString>("noteContains");

        QStringList eight, eightOfTen;
        for (int i = 1; i <= 8; ++i)
            eight << QString("Net%1").arg(i);
        QTest::newRow("8 networks") << networks(8) << eight << allSelectable(8) << QString();
        QTest::newRow("10 networks: first 8 and a note")
            << networks(10) << eight << allSelectable(8) << QString("10 wireless networks");
        QTest::newRow("keyword only") << "E" << QStringList() << QList<bool>() << QString("no wireless network");
        QTest::newRow("trailing colon only")
            << "E:" << QStringList() << QList<bool>() << QString("no wireless network");
        QTest::newRow("item without a name")
            << "E:x:Lab,60:,30" << QStringList{"", "Lab", ""} << QList<bool>{false, true, false} << QString();
        QTest::newRow("one-character name is a network")
            << "E:A,50" << QStringList{"A"} << QList<bool>{true} << QString();
    }
    void rowsForUnusualLists()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, names);
        QFETCH(QList<bool>, selectable);
        QFETCH(QString, noteContains);

        WifiDialog f;
        f.open(reply);
        QCOMPARE(f.names(), names);
        for (int i = 0; i < selectable.size(); ++i)
            QCOMPARE(f.dlg.rowSelectable(i), selectable[i]);
        if (noteContains.isEmpty())
            QCOMPARE(f.dlg.note(), QString());
        else
            QVERIFY2(f.dlg.note().contains(noteContains), qPrintable(f.dlg.note()));
        // Every row is on show: the dialog grew to hold them.
        if (f.dlg.rowCount() > 0) {
            // Row buttons are numbered from 1 in their object names, so networkButtonN is the last
            // row. Its bottom edge must lie inside the dialog.
            auto* last = f.dlg.findChild<QRadioButton*>(QString("networkButton%1").arg(f.dlg.rowCount()));
            QVERIFY(last->mapTo(&f.dlg, QPoint(0, last->height())).y() <= f.dlg.height());
        }
    }

    void oneCharacterNetworkIsSent()
    {
        WifiDialog f;
        f.open("E:A,50");
        f.dlg.checkRow(0);
        f.clickOK();
        QCOMPARE(f.link->writtenTexts(), QStringList{"YA"});
    }

    // Coming back from a message box keeps the user's check. Coming back from another window
    // rebuilds the rows, checks the current network again and clears chosenNetwork.
    void returningFromAnotherWindowRebuildsButNotFromABox()
    {
        WifiDialog f;
        f.state.currentNetwork = "Home Net";
        f.open("E:Home~Net,80:Office,45");
        f.dlg.checkRow(1);

        QMessageBox box;
        box.show();
        QApplication::setActiveWindow(&box);
        QApplication::setActiveWindow(&f.dlg);
        QVERIFY(f.dlg.rowChecked(1));

        f.state.chosenNetwork = "Office";
        QApplication::setActiveWindow(&f.wifipanel);
        QApplication::setActiveWindow(&f.dlg);
        QVERIFY(f.dlg.rowChecked(0));
        QVERIFY(f.state.chosenNetwork.isEmpty());
    }

    // Clicking the indicator writes WList and reports a status that is kept. With appStreams
    // emptied, the same click throws ELinkError.
    void indicatorClickAsksForTheList()
    {
        WifiDialog f;
        f.dlg.wifipanelClick();
        QCOMPARE(f.link->writtenTexts(), QStringList{"WList"});
        // Through the window's status callback, so its listeners see it too; kept, not transient.
        QCOMPARE(f.statuses, QStringList{"Waiting for wifi list."});

        WifiDialog noStream;
        noStream.link->appStreams.clear();
        QVERIFY_EXCEPTION_THROWN(noStream.dlg.wifipanelClick(), ELinkError);
    }
};

QTEST_MAIN(TestWifiList)
#include "tst_wifilist.moc"

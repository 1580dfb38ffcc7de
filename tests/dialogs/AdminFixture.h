/*
 * Builds the settings dialog and its AdminOpeners on a SettingsFixture session, and swaps the
 * dialog's modal run for a hook that the tests drive synchronously. The hook counts the opening,
 * shows the dialog, runs `script` as the operator and rejects the dialog if it is still open, so a
 * test can inspect the results once the opener returns. Status reports from the openers pile up in
 * `statuses`. Small readers return the list lines, visible tab titles, texts written to the fake
 * link and message-box captions, and `play` turns short action words into widget operations.
 */
#pragma once

#include "SettingsFixture.h"
#include "dialogs/AdminOpeners.h"
#include "dialogs/adminSetting.h"
#include "files/SettingsFile.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <functional>

// The settings dialog with its openers on a signed-in session. Modal opening is replaced: the
// dialog is shown, `script` plays the operator, and a dialog still open is cancelled.
struct AdminFixture : SettingsFixture
{
    // One status report as the openers' callback passed it: the text and whether it is transient.
    struct Status
    {
        QString text;
        bool transient;
    };

    // Declaration order is construction order, so settings, dlg and userTimer exist before openers
    // is given them.
    SettingsFile settings{state, boxes};
    TOKRightDlg dlg{state, boxes, sender, settings};
    QTimer userTimer;
    QList<Status> statuses;
    AdminOpeners openers{
        state, sender,    log,
        dlg,   userTimer, [this](const QString& text, bool transient) { statuses.append({text, transient}); }};
    // Runs inside the modal hook while the dialog is shown; when it is empty the dialog opens and
    // is cancelled at once.
    std::function<void()> script;
    int openings = 0;
    // Read through setSignedInUser on each call, so a test may change it before opening, e.g. to
    // "bob" for the self-delete refusal.
    QString signedIn = QStringLiteral("operator");

    AdminFixture()
    {
        // These defaults back the expectations in the tests: a connected robot and a speed of 60,
        // which appears as "#60%" in write-backs.
        state.robotConnected = true;
        state.maxSpeed = 60;
        dlg.setSignedInUser([this] { return signedIn; });
        dlg.setRunModal([this] {
            ++openings;
            dlg.show();
            if (script)
                script();
            // The dialog is rejected only if the script left it open; otherwise result() keeps
            // whatever OK or Cancel produced.
            if (dlg.isVisible())
                dlg.reject();
            return dlg.result();
        });
    }

    // Looks the control up by object name; control<T> ends the test program through qFatal when it
    // is missing.
    template <class T> T* w(const char* name) const { return control<T>(dlg, name); }
    QListWidget* list() const { return w<QListWidget>("ListBox1"); }
    QSlider* bar(const char* name) const { return w<QSlider>(name); }
    QCheckBox* box(const char* name) const { return w<QCheckBox>(name); }
    QStringList lines() const
    {
        QStringList result;
        for (int i = 0; i < list()->count(); ++i)
            result << list()->item(i)->text();
        return result;
    }
    QStringList tabs() const
    {
        QStringList result;
        auto* pages = w<QTabWidget>("PageControl1");
        for (int i = 0; i < pages->count(); ++i)
            if (pages->isTabVisible(i))
                result << pages->tabText(i);
        return result;
    }
    // Every text written to the fake link, in order, including the initial "A" request.
    QStringList sent() const { return link->writtenTexts(); }
    QStringList boxCaptions() const
    {
        QStringList result;
        for (const auto& b : boxes.boxes)
            result << b.caption;
        return result;
    }

    // The administrator path: request, the robot's reply, the poll that opens the dialog.
    void openAdmin(const QString& reply)
    {
        // Settings2Click clears userListReply, so the reply is set only after it; one timer
        // trigger then opens the dialog with that reply.
        state.isAdmin = true;
        openers.Settings2Click();
        state.userListReply = reply;
        openers.userTimerTrigger();
    }

    // The operator, one word per action; only enabled controls respond, as on the screen.
    void play(const QStringList& actions)
    {
        for (const QString& action : actions) {
            // The first word is the verb; section(' ', 1) keeps everything after it, blanks
            // included, as the argument.
            const QString verb = action.section(QLatin1Char(' '), 0, 0);
            const QString arg = action.section(QLatin1Char(' '), 1);
            auto click = [this](const char* name) { w<QPushButton>(name)->click(); };
            if (verb == QLatin1String("speed")) {
                // A disabled bar is left alone, as it would be on screen.
                if (bar("speedTrackbar")->isEnabled())
                    bar("speedTrackbar")->setValue(arg.toInt());
            } else if (verb == QLatin1String("select")) {
                // Changes the current row directly, with no mouse event.
                list()->setCurrentRow(arg.toInt());
            } else if (verb == QLatin1String("press")) {
                // A mouse press on the line, as on the screen (also on the line already selected).
                const QRect line = list()->visualItemRect(list()->item(arg.toInt()));
                QTest::mousePress(list()->viewport(), Qt::LeftButton, {}, line.center());
                QTest::mouseRelease(list()->viewport(), Qt::LeftButton, {}, line.center());
            } else if (verb == QLatin1String("name")) {
                w<QLineEdit>("userName")->setText(arg);
            } else if (verb == QLatin1String("pass")) {
                w<QLineEdit>("password")->setText(arg);
            } else if (verb == QLatin1String("admin")) {
                box("isAdminBox")->setChecked(true);
            } else if (verb == QLatin1String("yes")) {
                // "yes" and "no" queue the answer for the next message box, so they must come
                // before the action that asks.
                boxes.answers.enqueue(MessageBoxes::Yes);
            } else if (verb == QLatin1String("no")) {
                boxes.answers.enqueue(MessageBoxes::No);
            } else if (verb == QLatin1String("add")) {
                click("addUser");
            } else if (verb == QLatin1String("edit")) {
                click("editUser");
            } else if (verb == QLatin1String("delete")) {
                click("Button2");
            } else if (verb == QLatin1String("ok")) {
                click("OKBtn");
            } else if (verb == QLatin1String("cancel")) {
                click("CancelBtn");
            } else {
                // An unknown word ends the program, so a mistyped action cannot pass silently.
                qFatal("unknown action %s", qPrintable(action));
            }
        }
    }
};

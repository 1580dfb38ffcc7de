#include "app/ControllerApplication.h"
#include "core/MessageBoxes.h"
#include "support/MessageBoxRecorder.h"

#include <QEvent>
#include <stdexcept>

#include <QtTest>

namespace {
// A handler that fails, as a link operation inside an event handler may.
class Failing : public QObject
{
public:
    bool event(QEvent*) override { throw std::runtime_error("Link failure"); }
};
} // namespace

// The application object of the controller, as the program builds it.
class TestApplication : public QObject
{
    Q_OBJECT

private slots:
    // Qt appends an application display name, once one is set, to the title of every window
    // ("Help — VelmoraBotController"). The controller's titles are its captions alone, so it sets
    // none: the display name then simply follows the application name.
    void windowTitlesGetNothingAppended()
    {
        QCOMPARE(QCoreApplication::applicationName(), MessageBoxes::applicationTitle);
        QCoreApplication::setApplicationName(QStringLiteral("probe"));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("probe"));
        QCoreApplication::setApplicationName(MessageBoxes::applicationTitle);
    }

    // An escaped failure shows its message and the loop goes on; failures while that box is open
    // do not open boxes inside it.
    void generalErrorBoxesNeverNest()
    {
        auto* app = static_cast<ControllerApplication*>(QCoreApplication::instance());
        MessageBoxRecorder boxes;
        app->setMessageBoxes(&boxes);
        Failing failing;
        QEvent event(QEvent::User);
        int nested = 0;
        boxes.whileOpen = [&] {
            if (nested++ < 100)
                QCoreApplication::sendEvent(&failing, &event);
        };
        QCoreApplication::sendEvent(&failing, &event);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Link failure")});
        QCOMPARE(boxes.boxes.first().icon, MessageBoxes::Icon::Error);
        // Once it is closed, the next failure has its box.
        boxes.whileOpen = nullptr;
        QCoreApplication::sendEvent(&failing, &event);
        QCOMPARE(boxes.boxes.size(), 2);
        app->setMessageBoxes(nullptr);
    }
};

int main(int argc, char** argv)
{
    ControllerApplication app(argc, argv);
    TestApplication test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"

#include "app/ControllerApplication.h"
#include "shell/MessageBoxes.h"

#include <QtTest>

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
};

int main(int argc, char** argv)
{
    ControllerApplication app(argc, argv);
    TestApplication test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"

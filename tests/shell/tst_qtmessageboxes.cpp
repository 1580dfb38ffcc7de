#include "shell/QtMessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

class TestQtMessageBoxes : public QObject
{
    Q_OBJECT

private slots:
    // A box shows robot and operator texts as they are: "a<b>c" keeps its characters.
    void textIsPlain()
    {
        QtMessageBoxes boxes;
        QString shown;
        Qt::TextFormat format = Qt::AutoText;
        // The box is read and closed from its own modal loop.
        std::function<void()> closeBox = [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                QTimer::singleShot(10, closeBox);
                return;
            }
            shown = box->text();
            format = box->textFormat();
            box->button(QMessageBox::Ok)->click();
        };
        QTimer::singleShot(0, closeBox);
        QCOMPARE(boxes.show(QStringLiteral("Error"), QStringLiteral("a<b>c</b>"), MessageBoxes::Icon::Warning),
                 MessageBoxes::Ok);
        QCOMPARE(shown, QStringLiteral("a<b>c</b>"));
        QCOMPARE(format, Qt::PlainText);
    }
};

QTEST_MAIN(TestQtMessageBoxes)
#include "tst_qtmessageboxes.moc"

#include "media/GstMedia.h"
#include "media/SendPacer.h"

#include <QElapsedTimer>
#include <QTest>

#include <gst/gst.h>

// Packets (time they reach the pacer, size) and how long each is held.
struct Packet
{
    long long atUs;
    int bytes;
    long long heldUs;
};
Q_DECLARE_METATYPE(QVector<Packet>)

class TestSendPacer : public QObject
{
    Q_OBJECT

private slots:
    void holds_data()
    {
        QTest::addColumn<int>("bitsPerSecond");
        QTest::addColumn<QVector<Packet>>("packets");
        // 1 Mbit/s paced at 1.5 Mbit/s: 1875 bytes take 10 ms.
        QTest::newRow("a burst leaves as a train")
            << 1'000'000 << QVector<Packet>{{0, 1875, 0}, {0, 1875, 10'000}, {0, 1875, 20'000}, {0, 1875, 30'000}};
        QTest::newRow("packets slower than the pace wait for nothing")
            << 1'000'000 << QVector<Packet>{{0, 1875, 0}, {10'000, 1875, 0}, {50'000, 1875, 0}};
        QTest::newRow("a pause pays the debt off")
            << 1'000'000 << QVector<Packet>{{0, 1875, 0}, {0, 1875, 10'000}, {5'000, 1875, 15'000}, {100'000, 1875, 0}};
        // Held no longer than 100 ms: beyond it the pace starts anew (at 225 kbit/s, 1875 bytes
        // take 66.7 ms).
        QTest::newRow("debt beyond the longest hold is forgotten")
            << 150'000 << QVector<Packet>{{0, 18'750, 0}, {0, 1875, 0}, {0, 1875, 66'667}};
        QTest::newRow("no rate, no pace") << 0 << QVector<Packet>{{0, 1875, 0}, {0, 1875, 0}};
    }

    void holds()
    {
        QFETCH(int, bitsPerSecond);
        QFETCH(QVector<Packet>, packets);
        SendPacer::Train train{bitsPerSecond, 0};
        for (int i = 0; i < packets.size(); ++i)
            QVERIFY2(qAbs(SendPacer::holdFor(train, packets[i].atUs, packets[i].bytes) - packets[i].heldUs) <= 1,
                     qPrintable(QString::number(i)));
    }

    // In a pipeline: ten packets handed over at once take the time their size needs at the pace.
    void pacesAPipeline()
    {
        GstMedia::init();
        GstElement* pipeline = gst_parse_launch("fakesrc num-buffers=10 sizetype=fixed sizemax=1875 filltype=zero ! "
                                                "identity name=pacer ! fakesink sync=false",
                                                nullptr);
        QVERIFY(pipeline);
        GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline), "pacer");
        {
            SendPacer pacer(element, 1'000'000);
            QElapsedTimer clock;
            clock.start();
            gst_element_set_state(pipeline, GST_STATE_PLAYING);
            GstBus* bus = gst_element_get_bus(pipeline);
            GstMessage* done = gst_bus_timed_pop_filtered(bus, 5 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
            const qint64 elapsed = clock.elapsed();
            QVERIFY(done && GST_MESSAGE_TYPE(done) == GST_MESSAGE_EOS);
            gst_message_unref(done);
            gst_object_unref(bus);
            // Nine waits of 10 ms.
            QVERIFY2(elapsed >= 85 && elapsed < 1000, qPrintable(QString::number(elapsed)));
            gst_element_set_state(pipeline, GST_STATE_NULL);
        }
        gst_object_unref(element);
        gst_object_unref(pipeline);
    }
};

QTEST_GUILESS_MAIN(TestSendPacer)
#include "tst_sendpacer.moc"

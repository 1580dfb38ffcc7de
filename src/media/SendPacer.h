#pragma once

#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

// Spreads the packets of a sending chain over time at a little more than the video's target rate,
// as senders of real-time video do: a key frame leaves as a short train rather than one burst that
// a slow link's queue drops whole, and with it every picture until the next key frame. It holds
// the chain's streaming thread, so frames the encoder cannot take in time are dropped before it.
class SendPacer
{
public:
    // The pace, as a multiple of the target rate.
    static constexpr double Headroom = 1.5;
    // A packet is never held longer than this; debt beyond it is forgotten.
    static constexpr int MaxHoldMs = 100;

    // Paces what leaves `element`'s source pad (an element inside a sending chain after the
    // payloader that passes single packets, such as identity).
    SendPacer(GstElement* element, int bitsPerSecond);
    ~SendPacer();
    SendPacer(const SendPacer&) = delete;
    SendPacer& operator=(const SendPacer&) = delete;

    void setRate(int bitsPerSecond);
    struct Train
    {
        int bitsPerSecond = 0;
        long long endUs = 0; // when the packets sent so far have left at the pace
    };
    // Microseconds a packet of `bytes` waits at the train's pace at `nowUs`; the train's end moves
    // on. What the probe does for each packet.
    static long long holdFor(Train& train, long long nowUs, int bytes);

    struct Shared; // with the streaming thread

private:
    std::shared_ptr<Shared> m_shared;
    GstPad* m_pad = nullptr;
    unsigned long m_probe = 0;
};

#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QXmppCall;
typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

// What both ends of a call do to QXmpp's GStreamer pipeline: start GStreamer, keep the media from
// waiting for play-out time, drain the pipeline's bus (nobody else reads it), tune the encoder for
// a live picture, and find a working audio device.
namespace GstMedia {

using Log = std::function<void(const QString&)>;

// Starts GStreamer once and loads the codecs ahead of the first call, so that the first frame is
// not held up by loading them on a streaming thread.
void init();
// Gives the memory a finished call freed back to the system.
void releaseMemory();

// Once per call (`call` is the QXmppCall): the receiver keeps late packets (dropping them lost the
// first frames for seconds), the bus's errors and warnings reach `log` on `context`'s thread and
// all bus messages are dropped after that, so they do not pile up for the call's lifetime; the
// media stop as soon as this end hangs up or the call has finished (CallTeardown stops them when
// the far end hangs up); and when the call object goes, what its pipeline holds goes with it.
void tuneCall(GstElement* pipeline, QXmppCall* call, QObject* context, Log log);
// After each new stream: the RTP/RTCP sinks that hand packets to the network send them at once
// instead of waiting for their play-out time, and received packets carry time stamps.
void tuneSenders(GstElement* pipeline);
// The encoder behind a send pad: a key frame at least every `keyFrameInterval` frames, H.264
// parameter sets with every key frame.
void tuneEncoder(GstPad* sendPad, int keyFrameInterval);
// Asks the encoder behind a send pad for a key frame now.
bool forceKeyFrame(GstPad* sendPad);
// Calls `seen` (on a streaming thread) each time a request for a key frame comes back from the
// network to the encoder behind a send pad: the far end's picture loss reports, not our own.
void watchKeyFrameRequests(GstPad* sendPad, std::function<void()> seen);
// Asks the far end for a key frame: a picture loss report in the RTCP of the receive path's
// session, sent at once.
bool requestKeyFrame(GstPad* receivePad);

// The first audio sink / source element that opens here (PulseAudio, then ALSA); empty when the
// machine has no audio device. Found once per process.
QString audioSink();
QString audioSource();

// Builds `description` as a bin with one free pad, adds it to the pipeline that holds `pad` and
// links them (pad's direction decides). Returns the bin (owned by the pipeline) or null.
GstElement* attachBin(GstPad* pad, const QString& description, bool startNow, QString* error);
// Starts a bin added with startNow = false.
void start(GstElement* bin);
// Removes a bin added by attachBin.
void detach(GstElement* bin);


} // namespace GstMedia

#pragma once

#include <QObject>
#include <QString>

#include <functional>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstStructure GstStructure;

// What both ends of a call need of GStreamer: starting it, draining a pipeline's bus (nobody else
// reads it), tuning the encoder for a live picture, and finding a working audio device.
namespace GstMedia {

using Log = std::function<void(const QString&)>;

// Starts GStreamer once and loads the codecs ahead of the first call, so that the first frame is
// not held up by loading them on a streaming thread.
void init();
// Gives the memory a finished call freed back to the system.
void releaseMemory();

// Errors and warnings of a call's pipeline reach `log` on `context`'s thread (the first few of
// them); every bus message is dropped after that, so none piles up for the call's lifetime.
void watchBus(GstElement* pipeline, QObject* context, Log log);
// Asks the encoder inside a sending chain for a key frame now.
bool forceKeyFrame(GstElement* chain);
// Asks for a key frame upstream of `element`, the first of a received picture's chain: the RTP
// session there sends the far end a picture loss report.
bool askKeyFrameUpstream(GstElement* element);
// Calls `seen` (on a streaming thread) each time a request for a key frame comes back from the
// network to the encoder inside a sending chain: the far end's picture loss reports, not our own.
void watchKeyFrameRequests(GstElement* chain, std::function<void()> seen);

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

// The decoding chain (gst-launch syntax) for a received RTP stream of these caps, and its
// medium; empty when this end cannot decode it.
QString decoderChain(const GstStructure* rtpCaps, QString* media);


} // namespace GstMedia

/*
 * Implements RobotLink over FakeLink's public containers, so tests can set its state and inspect
 * it directly. Each operation first passes its name to check(), which throws ELinkError if the
 * test put that name in failing, and only then changes state and appends to its record list.
 * Streams live in appStreams per app, unread texts in inbox per stream id, and calls in calls,
 * found by id through callById().
 */
#include "support/FakeLink.h"

void FakeLink::check(const QString& operation) const
{
    // Called before any state change, so a failing operation leaves containers and records
    // untouched.
    if (failing.contains(operation))
        throw ELinkError(QStringLiteral("FakeLink: %1 failed").arg(operation));
}

QStringList FakeLink::writtenTexts() const
{
    QStringList result;
    for (const Write& w : writes)
        result << w.text;
    return result;
}

RobotLink::StreamId FakeLink::addStream(const QString& app, const StreamId& id)
{
    // Generated ids run s1, s2 and so on; the counter moves only when no id is given.
    const StreamId stream = id.isEmpty() ? QStringLiteral("s%1").arg(m_nextStream++) : id;
    appStreams[app].append(stream);
    return stream;
}

RobotLink::CallId FakeLink::addCall(const QString& partner, const QString& displayName)
{
    Call call;
    call.id = m_nextCall++;
    call.partner = partner;
    // An empty display name falls back to the partner handle.
    call.displayName = displayName.isEmpty() ? partner : displayName;
    calls.append(call);
    return call.id;
}

void FakeLink::receive(const QString& app, const QString& text)
{
    const auto list = appStreams.value(app);
    // With no stream for the app, the text is dropped and no event is raised.
    if (list.isEmpty())
        return;
    inbox[list.first()].enqueue(text);
    emit applicationReceiving(app, {list.first()});
}

void FakeLink::attach(int protocol)
{
    attachProtocols.append(protocol);
    if (onAttach)
        onAttach(protocol);
}

void FakeLink::createApplication(const QString& app)
{
    check(QStringLiteral("create"));
    applications.insert(app);
    createdApps.append(app);
}

void FakeLink::deleteApplication(const QString& app)
{
    check(QStringLiteral("delete"));
    applications.remove(app);
    deletedApps.append(app);
}

void FakeLink::connectApplication(const QString& app, const QString& user)
{
    check(QStringLiteral("connect"));
    connects.append({app, user});
    // A scripted onConnect replaces the default entirely, so no stream is added unless it adds
    // one.
    if (onConnect)
        onConnect(app, user);
    else if (appStreams.value(app).isEmpty())
        addStream(app);
}

QList<RobotLink::StreamId> FakeLink::streams(const QString& app) const
{
    check(QStringLiteral("streams"));
    return appStreams.value(app);
}

void FakeLink::writeStream(const QString& app, const StreamId& stream, const QString& text)
{
    check(QStringLiteral("write"));
    if (!appStreams.value(app).contains(stream))
        throw ELinkError(QStringLiteral("FakeLink: no such stream"));
    writes.append({app, stream, text});
}

QString FakeLink::readStream(const QString& app, const StreamId& stream)
{
    check(QStringLiteral("read"));
    // An unknown stream and an empty queue throw the same error; texts come out in the order
    // receive() queued them.
    if (!appStreams.value(app).contains(stream) || inbox.value(stream).isEmpty())
        throw ELinkError(QStringLiteral("FakeLink: nothing to read"));
    return inbox[stream].dequeue();
}

void FakeLink::disconnectStream(const QString& app, const StreamId& stream)
{
    check(QStringLiteral("disconnect"));
    // Only the stream list changes; texts still queued in inbox for that stream stay there.
    appStreams[app].removeAll(stream);
    disconnected.append(stream);
}

QList<RobotLink::CallId> FakeLink::activeCalls() const
{
    check(QStringLiteral("calls"));
    QList<CallId> ids;
    for (const Call& call : calls)
        if (!call.finished)
            ids.append(call.id);
    return ids;
}

const FakeLink::Call& FakeLink::callById(CallId id) const
{
    for (const Call& call : calls)
        if (call.id == id)
            return call;
    // Reached only when no call has the id. finishCall, answerCall and startVideo call callById
    // first, so an unknown id throws before anything is recorded.
    throw ELinkError(QStringLiteral("FakeLink: no such call"));
}

QString FakeLink::callPartnerHandle(CallId call) const
{
    return callById(call).partner;
}

QString FakeLink::callPartnerDisplayName(CallId call) const
{
    return callById(call).displayName;
}

void FakeLink::finishCall(CallId call)
{
    check(QStringLiteral("finish"));
    callById(call);
    for (Call& c : calls)
        if (c.id == call)
            c.finished = true;
    finishedCalls.append(call);
}

void FakeLink::answerCall(CallId call)
{
    check(QStringLiteral("answer"));
    callById(call);
    for (Call& c : calls)
        if (c.id == call)
            c.answered = true;
    answeredCalls.append(call);
}

void FakeLink::startVideo(CallId call)
{
    check(QStringLiteral("video"));
    callById(call);
    for (Call& c : calls)
        if (c.id == call)
            c.videoStarted = true;
    videoStarted.append(call);
}

int FakeLink::videoStatus(CallId call) const
{
    return callById(call).videoStatus;
}

#pragma once

#include "core/RobotLink.h"

#include <QHash>
#include <QMap>
#include <QQueue>
#include <QSet>
#include <functional>
#include <memory>

// A scriptable link: tests set up streams and calls, make operations fail on demand, read every
// write back and raise any event synchronously.
class FakeLink : public RobotLink
{
    Q_OBJECT

public:
    struct Call
    {
        CallId id = 0;
        QString partner;
        QString displayName;
        int videoStatus = 0;
        bool answered = false;
        bool finished = false;
        bool videoStarted = false;
    };

    struct Write
    {
        QString app;
        StreamId stream;
        QString text;
    };

    // --- script ---
    bool running = true;
    // Called by attach(); throw ELinkError from it to make attach fail. Default: succeeds.
    std::function<void(int protocol)> onAttach;
    // Called by connectApplication(); default: opens stream "s1" when none exists.
    std::function<void(const QString& app, const QString& user)> onConnect;
    // Operation names ("write", "read", "create", "delete", "connect", "disconnect", "finish",
    // "answer", "video", "calls", "streams") that throw ELinkError.
    QSet<QString> failing;

    QMap<QString, QList<StreamId>> appStreams;
    QSet<QString> applications;
    QHash<StreamId, QQueue<QString>> inbox;
    QList<Call> calls; // active calls, in order

    // --- record ---
    QList<int> attachProtocols;
    QList<Write> writes;
    QStringList deletedApps;
    QStringList createdApps;
    QList<QPair<QString, QString>> connects;
    QList<StreamId> disconnected;
    QList<CallId> finishedCalls;
    QList<CallId> answeredCalls;
    QList<CallId> videoStarted;
    QString robotDescription;
    QString acceptedCaller; // whose calls the link takes now

    QStringList writtenTexts() const;

    // --- helpers ---
    StreamId addStream(const QString& app, const StreamId& id = QString());
    CallId addCall(const QString& partner, const QString& displayName = QString());
    // Queues a text on the app's first stream and raises the receiving event.
    void receive(const QString& app, const QString& text);

    // RobotLink
    bool clientRunning() const override { return running; }
    void attach(int protocol) override;
    void createApplication(const QString& app) override;
    void deleteApplication(const QString& app) override;
    void connectApplication(const QString& app, const QString& user) override;
    QList<StreamId> streams(const QString& app) const override;
    void writeStream(const QString& app, const StreamId& stream, const QString& text) override;
    QString readStream(const QString& app, const StreamId& stream) override;
    void disconnectStream(const QString& app, const StreamId& stream) override;
    QList<CallId> activeCalls() const override;
    QString callPartnerHandle(CallId call) const override;
    QString callPartnerDisplayName(CallId call) const override;
    void finishCall(CallId call) override;
    void answerCall(CallId call) override;
    void startVideo(CallId call) override;
    int videoStatus(CallId call) const override;
    void setRobotDescription(const QString& description) override { robotDescription = description; }
    void acceptCallsFrom(const QString& account) override { acceptedCaller = account; }

private:
    void check(const QString& operation) const;
    const Call& callById(CallId id) const;
    int m_nextStream = 1;
    CallId m_nextCall = 1;
};

// Makes links as the program's factory does, so that a test can count them, refuse one or script
// each before the sign-in uses it. A fixture derives from it and hands over factory().
struct FakeLinkFactory
{
    int linksCreated = 0;
    bool failCreate = false;
    bool clientRunning = true;
    std::function<void(FakeLink&)> prepareLink;

    // `made` hears of each link made.
    std::function<std::unique_ptr<RobotLink>()> factory(std::function<void(FakeLink*)> made)
    {
        return [this, made = std::move(made)]() -> std::unique_ptr<RobotLink> {
            ++linksCreated;
            if (failCreate)
                return nullptr;
            auto link = std::make_unique<FakeLink>();
            link->running = clientRunning;
            if (prepareLink)
                prepareLink(*link);
            made(link.get());
            return link;
        };
    }
};

#pragma once

#include <QMetaObject>
#include <QPointer>

#include <glib-object.h>

#include <functional>
#include <memory>
#include <mutex>

// What a session object shares with GStreamer's streaming threads, which may still call in once
// the object is gone: the object clears `owner` under `lock` as it goes, and work a streaming
// thread posts runs on the object's thread only while the object lives.
template <class Owner>
struct StreamingShared
{
    std::mutex lock;
    Owner* owner = nullptr;

    void post(std::function<void(Owner*)> work)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!owner)
            return;
        QPointer<Owner> target(owner);
        QMetaObject::invokeMethod(
            owner, [target, work] {
                if (target)
                    work(target.data());
            },
            Qt::QueuedConnection);
    }
};

// The shared state as a signal handler's data: each connection holds a reference of its own,
// dropped with the connection.
template <class Shared>
gpointer holdShared(const std::shared_ptr<Shared>& shared)
{
    return new std::shared_ptr<Shared>(shared);
}

template <class Shared>
void dropShared(gpointer data, GClosure*)
{
    delete static_cast<std::shared_ptr<Shared>*>(data);
}

template <class Shared>
std::shared_ptr<Shared>& sharedIn(gpointer data)
{
    return *static_cast<std::shared_ptr<Shared>*>(data);
}

#pragma once

#include <QString>

#include <stdexcept>

// A failed link operation. The message says what failed; handlers catch it where they log or
// ignore the failure, and anything they let through reaches the application's error box.
class ELinkError : public std::runtime_error
{
public:
    explicit ELinkError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// The link's own account settings cannot be used; the message names the setting and the problem.
class ELinkAccountError : public ELinkError
{
public:
    using ELinkError::ELinkError;
};

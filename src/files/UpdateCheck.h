#pragma once

#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

struct ControllerState;
class MessageBoxes;

// Scheme and host of the update server; the version files live under fixed paths on it.
inline const QString updateServerBase = QStringLiteral("https://www.velmorabot.com");
// The controller's own version text, as the main window shows it.
inline const QString controllerVersionText = QStringLiteral("1.66");
// User agent of the main window's start-up check.
inline const QString mainWindowUserAgent = QStringLiteral("velmorabotcontroller.exe");

// Text comparison of version lines: only a-z are folded to upper case, code units are compared,
// and a text that is a prefix of the other is the smaller. "1.66" < "1.7", but "1.66" > "1.100".
int CompareText(const QString& left, const QString& right);

// Characters first..first+count-1 (1-based) of text; what lies beyond its end is left out.
QString charsAt(const QString& text, int first, int count);

// Downloads the version files from the update server and tells the operator whether a newer
// controller or robot application has been published. Each check runs to its end before the
// caller goes on; events keep being handled while a download waits.
class UpdateCheck
{
public:
    static inline const QString controllerVersionPath =
        QStringLiteral("/products/velmorabot/downloads/rarovezudovadizer.txt");
    static inline const QString robotVersionPath = QStringLiteral("/products/velmorabot/downloads/zaviduvivuVA.txt");
    static inline const QString scratchFile = QStringLiteral("temp.txt");
    static constexpr int defaultTimeoutMs = 10000;

    UpdateCheck(ControllerState& state, MessageBoxes& boxes, QUrl baseUrl = QUrl(updateServerBase));

    void setUserAgent(const QString& userAgent) { m_userAgent = userAgent; }
    void setVersionText(const QString& version) { m_version = version; }
    void setBaseUrl(const QUrl& baseUrl) { m_baseUrl = baseUrl; }
    // A download that has not finished by then counts as failed.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    // Downloads fileURL into FileName. False when the server cannot be reached, answers with
    // anything but a success status, redirects to a less safe scheme, or takes too long; the
    // file is then removed. Throws std::runtime_error when the local file cannot be written.
    bool GetInetFile(const QUrl& fileURL, const QString& FileName);

    // Start-up check: a box only when a newer controller is published or the server fails.
    void checkforUpdates();
    // On-demand check: controller and, with a robot connected, robot application.
    void Label3Click();

private:
    enum class Outcome
    {
        Failed,
        Current,
        Newer,
    };
    // Downloads one version file and compares its first line with ours.
    Outcome checkFile(const QString& path, const QString& ours);
    // First line of the scratch file; the file is closed and deleted.
    QString takeFirstLine();
    void reportServerError();

    ControllerState& m_state;
    MessageBoxes& m_boxes;
    QUrl m_baseUrl;
    QString m_userAgent = mainWindowUserAgent;
    QString m_version = controllerVersionText;
    int m_timeoutMs = defaultTimeoutMs;
    bool m_busy = false;
    QNetworkAccessManager m_manager;
};

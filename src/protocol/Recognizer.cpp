/*
 * Sorts an inbound robot text into one InboundKind by running a fixed series of tests in which the
 * first match wins, and separately spots busy datagrams. classify compares the first character
 * before each prefix test, so most tests cost a single comparison. The two HIGHRES errors go
 * through equalsAsciiNoCase instead, which needs the whole length to match and folds only a-z.
 */
#include "protocol/Recognizer.h"

#include <QLatin1String>

namespace {

bool startsWith(const QString& text, QLatin1String keyword)
{
    return text.startsWith(keyword, Qt::CaseSensitive);
}

// Equal ignoring the letter case of a-z only; Unicode case folding would let look-alike
// letters (dotless i, long s) through.
bool equalsAsciiNoCase(const QString& text, QLatin1String upperKeyword)
{
    // A length mismatch fails at once, so "HIGHRESERR" never matches "HIGHRESERRX": a prefix is
    // not enough.
    if (text.size() != upperKeyword.size())
        return false;
    const QChar* chars = text.constData();
    for (int i = 0; i < upperKeyword.size(); ++i) {
        char16_t c = chars[i].unicode();
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - (u'a' - u'A'));
        // The keyword is compared as Latin-1 bytes, so it must already be upper case; for example
        // 'h' folds to 'H' and matches, while a character above 'z' is left as it is and fails.
        if (c != static_cast<unsigned char>(upperKeyword[i].toLatin1()))
            return false;
    }
    return true;
}

} // namespace

InboundKind classify(const QString& text)
{
    if (text.isEmpty())
        return InboundKind::Unknown;
    // The empty check above makes front() safe here.
    const char16_t first = text.front().unicode();

    if (first == u'P' && startsWith(text, QLatin1String("PING")))
        return InboundKind::Ping;
    if (first == u'U' && startsWith(text, QLatin1String("UPERROR")))
        return InboundKind::UpError;
    if (first == u'F' && startsWith(text, QLatin1String("FC1")))
        return InboundKind::Fc1;
    if (first == u'K')
        return InboundKind::Proximity;
    if (first == u'V')
        return InboundKind::Player;
    if (first == u'A' && startsWith(text, QLatin1String("AUTH")))
        return InboundKind::Auth;
    if (first == u'P' && startsWith(text, QLatin1String("PASS")))
        return InboundKind::Pass;
    // A lone "b" falls through every later test and ends as Unknown.
    if (first == u'b' && text.size() >= 2)
        return InboundKind::Battery;
    if (first == u'O')
        return InboundKind::Mast;
    if (first == u'C' && startsWith(text, QLatin1String("CALLFAILED")))
        return InboundKind::CallFailed;
    if (text == QLatin1String("ACKWIFI"))
        return InboundKind::AckWifi;
    if (first == u'#')
        return InboundKind::UserList;
    if (text == QLatin1String("ACKUSER"))
        return InboundKind::AckUser;
    if (text == QLatin1String("CONTROLLERMISMATCH"))
        return InboundKind::ControllerMismatch;
    if (first == u'W')
        return InboundKind::Wifi;
    // Any remaining 'P' text lands here, for example "PD0", so this test must stay after the PING
    // and PASS tests.
    if (first == u'P')
        return InboundKind::PointNDrive;
    if (first == u'E')
        return InboundKind::WifiList;
    if (first == u'S' && startsWith(text, QLatin1String("SENDINGFILE")))
        return InboundKind::SendingFile;
    if (equalsAsciiNoCase(text, QLatin1String("HIGHRESERR")))
        return InboundKind::HighResErr;
    if (equalsAsciiNoCase(text, QLatin1String("HIGHRESCAMERR")))
        return InboundKind::HighResCamErr;
    if (first == u'%')
        return InboundKind::Security;
    if (first == u'M' && startsWith(text, QLatin1String("MAILSETTING")))
        return InboundKind::MailSetting;
    return InboundKind::Unknown;
}

bool isBusyDatagram(const QString& text)
{
    // classify has no 'B' branch, so a busy text such as "BUSY" classifies as Unknown and must be
    // asked about here.
    return text.startsWith(QLatin1Char('B'));
}

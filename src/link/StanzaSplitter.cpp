/*
 * Finds where top-level XML elements end in a growing byte buffer, using a small state machine.
 * append only adds bytes; next resumes at m_pos in the state the last call left. It tracks nesting
 * depth, jumps over quoted attribute values and CDATA, and returns an element once the depth falls
 * back to zero. Consumed bytes are trimmed from the buffer, and any final result is latched in
 * m_stopped while the buffer is freed.
 */
#include "link/StanzaSplitter.h"

#include <cstring>

namespace {
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
} // namespace

// Latched: every later call to next returns this same result.
StanzaSplitter::Result StanzaSplitter::stop(Result result)
{
    m_stopped = result;
    m_buffer.clear();
    return result;
}

// Moves past the next `token`. Without one yet, false, and m_pos stays where a token could still
// begin once more bytes come.
bool StanzaSplitter::skipPast(const char* token)
{
    const int length = int(std::strlen(token));
    const int at = m_buffer.indexOf(token, m_pos);
    if (at < 0) {
        // Keeps the last length-1 bytes in view, so a token split across two appends (for example
        // "]]" now and ">" later) is still found.
        m_pos = qMax(m_pos, m_buffer.size() - (length - 1));
        return false;
    }
    m_pos = at + length;
    return true;
}

// The element that just ended.
StanzaSplitter::Result StanzaSplitter::cut(QByteArray* element)
{
    // Measured from the element's '<' to just past its end. With a limit of 100, a complete
    // 101-byte element still fails.
    if (m_pos - m_start > m_max)
        return stop(Result::TooLarge);
    *element = m_buffer.mid(m_start, m_pos - m_start);
    // m_start is left in place; Between sets it again at the next '<', and next drops the consumed
    // bytes.
    m_state = State::Between;
    return Result::Stanza;
}

StanzaSplitter::Result StanzaSplitter::next(QByteArray* element)
{
    // After a final result, no further bytes are scanned.
    if (m_stopped != Result::NeedMore)
        return m_stopped;
    const char* const data = m_buffer.constData();
    const int size = m_buffer.size();
    while (m_pos < size) {
        const char c = data[m_pos];
        switch (m_state) {
        case State::Between:
            // Whitespace between stanzas is a keep-alive.
            if (c == '<') {
                m_start = m_pos;
                m_state = State::Open;
            } else if (!isSpace(c)) {
                return stop(Result::Malformed);
            }
            ++m_pos;
            break;
        case State::Open:
            if (c == '/') {
                // A '/' right after '<' at depth 0 closes the stream itself, since no top-level
                // element is open.
                m_endingStream = m_depth == 0;
                m_state = State::EndTag;
            } else if (c == '!') {
                // Only a CDATA section, and only inside an element.
                if (size - m_pos < 8)
                    goto needMore;
                if (m_depth == 0 || std::memcmp(data + m_pos, "![CDATA[", 8) != 0)
                    return stop(Result::Malformed);
                // 7 here plus the ++m_pos below moves past all 8 bytes of "![CDATA[".
                m_pos += 7;
                m_state = State::CData;
            } else if (c == '?') {
                return stop(Result::Malformed);
            } else {
                m_state = State::Tag;
            }
            ++m_pos;
            break;
        case State::Tag:
            if (c == '"' || c == '\'') {
                m_quote = c;
                m_state = State::Quote;
            } else if (c == '>') {
                // A '/' just before '>' marks a self-closing tag, which adds no depth. A top-level
                // <a/> therefore reaches Text at depth 0 and is cut at once.
                if (data[m_pos - 1] != '/')
                    ++m_depth;
                m_state = State::Text;
            }
            ++m_pos;
            break;
        case State::Quote: {
            const char quote[] = {m_quote, '\0'};
            // Jumps to the matching quote, so a '>' or '<' inside an attribute value does not end
            // the tag.
            if (!skipPast(quote))
                goto needMore;
            m_state = State::Tag;
            break;
        }
        case State::EndTag:
            ++m_pos;
            if (c == '>') {
                if (m_endingStream)
                    return stop(Result::StreamEnd);
                --m_depth;
                m_state = State::Text;
            }
            break;
        case State::CData:
            if (!skipPast("]]>"))
                goto needMore;
            m_state = State::Text;
            break;
        case State::Text:
            // The depth is back at zero, so the element just closed; it is cut before any further
            // byte is read.
            if (m_depth == 0)
                return cut(element);
            // Text content is skipped up to the next '<'; entities and character data are not
            // examined.
            if (!skipPast("<"))
                goto needMore;
            m_state = State::Open;
            break;
        }
    }
needMore:
    // Repeated here because the loop can stop right after the closing '>', with no byte left to
    // reach the Text case.
    if (m_state == State::Text && m_depth == 0)
        return cut(element);
    if (m_state == State::Between) {
        // Everything so far is used: start the buffer anew.
        m_buffer.clear();
        m_pos = m_start = 0;
    } else if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_start);
        m_pos -= m_start;
        m_start = 0;
    }
    // An element that is still incomplete is held to the limit as well, so an element that never
    // closes cannot grow the buffer without bound.
    if (m_state != State::Between && m_pos - m_start > m_max)
        return stop(Result::TooLarge);
    return Result::NeedMore;
}

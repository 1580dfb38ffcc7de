#pragma once

#include <QByteArray>

// Cuts a client's XML stream, past its header, into its top-level elements as they complete, in
// one pass over the bytes however they arrive. It only finds where each element ends (quotes, CDATA,
// nesting); whether an element is well-formed is for whoever parses it. Comments, processing
// instructions and declarations, which a stream may not carry, are an error.
class StanzaSplitter
{
public:
    enum class Result
    {
        Stanza,    // the next element, whole
        NeedMore,  // nothing complete yet
        StreamEnd, // the stream's closing tag
        Malformed, // not an XML stream
        TooLarge,  // one element over the limit
    };

    explicit StanzaSplitter(int maxElementBytes) : m_max(maxElementBytes) {}

    void append(const QByteArray& bytes) { m_buffer += bytes; }
    // Once it has said StreamEnd, Malformed or TooLarge, it says so again.
    Result next(QByteArray* element);

private:
    enum class State
    {
        Between,
        Open,
        Tag,
        Quote,
        Text,
        EndTag,
        CData
    };
    bool skipPast(const char* token);
    Result cut(QByteArray* element);
    Result stop(Result result);

    QByteArray m_buffer;
    const int m_max;
    int m_pos = 0;   // next byte to look at
    int m_start = 0; // where the element being cut begins
    int m_depth = 0;
    State m_state = State::Between;
    char m_quote = 0;
    bool m_endingStream = false; // an end tag at depth 0
    Result m_stopped = Result::NeedMore;
};

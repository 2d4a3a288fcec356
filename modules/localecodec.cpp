#include "localecodec.h"

#include <algorithm>

namespace {

constexpr ushort kEscapeBase = 0xdc00;
constexpr uchar kBom[] = {0xef, 0xbb, 0xbf};

// The length of the valid UTF-8 sequence that lead begins, and the range of
// its second byte (no overlong forms, no surrogates, nothing above
// U+10FFFF); 0 for a byte that begins none.
int sequenceLength(uchar lead, uchar &low, uchar &high)
{
    low = 0x80;
    high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf)
        return 2;
    if (lead >= 0xe0 && lead <= 0xef) {
        if (lead == 0xe0)
            low = 0xa0;
        if (lead == 0xed)
            high = 0x9f;
        return 3;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        if (lead == 0xf0)
            low = 0x90;
        if (lead == 0xf4)
            high = 0x8f;
        return 4;
    }
    return 0;
}

// How many bytes from p on form a valid sequence (1 for ASCII), 0 when p[0]
// begins none, or -1 when the available bytes are a valid start that ends
// too soon.
int validSequence(const uchar *p, int available)
{
    if (p[0] < 0x80)
        return 1;
    uchar low, high;
    const int length = sequenceLength(p[0], low, high);
    if (length == 0)
        return 0;
    for (int i = 1; i < length; ++i) {
        if (i >= available)
            return -1;
        const uchar b = p[i];
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xbf))
            return 0;
    }
    return length;
}

uint codePoint(const uchar *p, int length)
{
    if (length == 1)
        return p[0];
    uint value = p[0] & (0x7f >> length);
    for (int i = 1; i < length; ++i)
        value = (value << 6) | (p[i] & 0x3f);
    return value;
}

void appendUtf8(QByteArray &out, uint c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

} // namespace

QByteArray LosslessUtf8Codec::name() const
{
    return QByteArrayLiteral("UTF-8 with escaped bytes");
}

int LosslessUtf8Codec::mibEnum() const
{
    // No registered character set: a number of its own, beside UTF-8's 106.
    return -106;
}

// With a state (a stream read in pieces), a sequence cut at the end of a
// piece waits for the next one in the state (up to 3 bytes in state_data[0],
// their count in remainingChars), and a byte order mark at the very start
// is skipped as Qt's UTF-8 skips it. Without one, nothing is skipped or kept
// back.
QString LosslessUtf8Codec::convertToUnicode(const char *in, int length, ConverterState *state) const
{
    QByteArray bytes;
    if (state && state->remainingChars > 0) {
        for (int i = 0; i < state->remainingChars; ++i)
            bytes += char((state->state_data[0] >> (8 * i)) & 0xff);
        state->remainingChars = 0;
        state->state_data[0] = 0;
    }
    bytes.append(in, length);
    const uchar *p = reinterpret_cast<const uchar *>(bytes.constData());
    const int size = bytes.size();
    int i = 0;
    if (state && !(state->flags & IgnoreHeader)) {
        if (size < 3 && std::equal(p, p + size, kBom)) {
            // Too little to know whether a mark begins here.
            for (int k = 0; k < size; ++k)
                state->state_data[0] |= uint(p[k]) << (8 * k);
            state->remainingChars = size;
            return QString();
        }
        if (size >= 3 && std::equal(p, p + 3, kBom))
            i = 3;
        state->flags |= IgnoreHeader;
    }
    QString out;
    out.reserve(size - i);
    int escaped = 0;
    while (i < size) {
        const int valid = validSequence(p + i, size - i);
        if (valid < 0 && state) {
            for (int k = 0; i + k < size; ++k)
                state->state_data[0] |= uint(p[i + k]) << (8 * k);
            state->remainingChars = size - i;
            break;
        }
        if (valid <= 0) {
            out += QChar(ushort(kEscapeBase + p[i]));
            ++escaped;
            ++i;
            continue;
        }
        const uint c = codePoint(p + i, valid);
        if (QChar::requiresSurrogates(c)) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(ushort(c));
        }
        i += valid;
    }
    if (state)
        state->invalidChars += escaped;
    return out;
}

// With a state, a high surrogate at the end of a piece waits for the next
// piece (in state_data[0], remainingChars 1), and a byte order mark is
// written first unless the state says IgnoreHeader, as Qt's UTF-8 does.
QByteArray LosslessUtf8Codec::convertFromUnicode(const QChar *in, int length, ConverterState *state) const
{
    QByteArray out;
    out.reserve(length * 3 + 3);
    const char invalid = state && (state->flags & ConvertInvalidToNull) ? '\0' : '?';
    ushort high = 0;
    if (state && state->remainingChars > 0) {
        high = ushort(state->state_data[0]);
        state->remainingChars = 0;
        state->state_data[0] = 0;
    }
    if (state && !(state->flags & IgnoreHeader)) {
        out.append(reinterpret_cast<const char *>(kBom), 3);
        state->flags |= IgnoreHeader;
    }
    int invalids = 0;
    for (int i = 0; i < length; ++i) {
        const ushort u = in[i].unicode();
        if (high) {
            const ushort first = high;
            high = 0;
            if (QChar::isLowSurrogate(u)) {
                appendUtf8(out, QChar::surrogateToUcs4(first, u));
                continue;
            }
            out += invalid;
            ++invalids;
        }
        if (QChar::isHighSurrogate(u)) {
            high = u;
        } else if (u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xff) {
            out += char(u - kEscapeBase);
        } else if (QChar::isLowSurrogate(u)) {
            out += invalid;
            ++invalids;
        } else {
            appendUtf8(out, u);
        }
    }
    if (high) {
        if (state) {
            state->state_data[0] = high;
            state->remainingChars = 1;
        } else {
            out += invalid;
            ++invalids;
        }
    }
    if (state)
        state->invalidChars += invalids;
    return out;
}

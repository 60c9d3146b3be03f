/*
 * Moves a message header between JSON bytes and LumoHeader for a narrow set of inputs, and answers
 * nullopt for the rest. On reading, a Scanner walks the bytes once, front to back; each known
 * value lands in a slot indexed by Field, and the slots are checked for kind only after the
 * closing brace and the end of input. Scanned strings are views into the caller's bytes until
 * text() copies them out. On writing, the texts are checked first, then appended in a fixed order.
 */
#include "link/LumoHeaderFastPath.h"

#include <cstring>
#include <string_view>
#include <variant>

namespace tavrel {
namespace {

// Its own alternative, so that a null fills its slot: in {"id":null,"id":"a"} the second id still
// counts as a duplicate.
struct Null {};
using Scalar = std::variant<Null, bool, qint64, std::string_view>;

class Scanner {
public:
    explicit Scanner(const QByteArray& bytes) : at_(bytes.constData()), end_(at_ + bytes.size()) {}

    void skipSpace() {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
    }
    bool take(char c) {
        skipSpace();
        if (at_ < end_ && *at_ == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool atEnd() {
        skipSpace();
        return at_ == end_;
    }

    // Printable ASCII only, no escapes: anything else goes to the full parser.
    std::optional<std::string_view> string() {
        if (!take('"')) return std::nullopt;
        // The first quote counts as the end. In "a\"b" that is the escaped one, but the backslash
        // before it then fails the check below, so the string is refused, not cut short.
        const auto* close = static_cast<const char*>(std::memchr(at_, '"', size_t(end_ - at_)));
        if (!close) return std::nullopt;
        // Branch-free so the compiler can vectorise it.
        bool plain = true;
        for (const char* p = at_; p < close; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            plain &= c >= 0x20 && c < 0x7F && c != '\\';
        }
        if (!plain) return std::nullopt;
        const std::string_view text(at_, size_t(close - at_));
        at_ = close + 1;
        return text;
    }

    // Chooses by the first byte. A nested object or array matches nothing here and reaches
    // integer(), which finds no digit and refuses it.
    std::optional<Scalar> scalar() {
        skipSpace();
        if (at_ == end_) return std::nullopt;
        if (*at_ == '"') {
            const auto s = string();
            if (!s) return std::nullopt;
            return Scalar(*s);
        }
        if (word("null")) return Scalar(Null{});
        if (word("true")) return Scalar(true);
        if (word("false")) return Scalar(false);
        return integer();
    }

private:
    // Does not look at what follows the word: nullx passes as null, and the x then fails
    // readPlainHeader's search for a comma or brace.
    bool word(std::string_view w) {
        if (size_t(end_ - at_) < w.size() || std::string_view(at_, w.size()) != w) return false;
        at_ += w.size();
        return true;
    }

    // -?(0|[1-9][0-9]*) with no fraction or exponent, at most 18 digits so it cannot overflow.
    std::optional<Scalar> integer() {
        const bool negative = at_ < end_ && *at_ == '-';
        const char* digits = at_ + (negative ? 1 : 0);
        const char* p = digits;
        while (p < end_ && *p >= '0' && *p <= '9') ++p;
        const qsizetype count = p - digits;
        if (count == 0 || count > 18 || (count > 1 && *digits == '0')) return std::nullopt;
        if (p < end_ && (*p == '.' || *p == 'e' || *p == 'E')) return std::nullopt;
        qint64 value = 0;
        // For -120 the value goes 1, 12, 120, and the sign is applied last.
        for (const char* d = digits; d < p; ++d) value = value * 10 + (*d - '0');
        at_ = p;
        return Scalar(negative ? -value : value);
    }

    const char* at_;
    const char* end_;
};

// The values index the slot array of readPlainHeader: fieldCount, 5, is its size, and unknown lies
// beyond it, so it must be filtered out before indexing. A new field goes before fieldCount.
enum Field { version, id, type, transferId, sequence, fieldCount, unknown };

Field fieldOf(std::string_view key) {
    if (key == "version") return version;
    if (key == "id") return id;
    if (key == "type") return type;
    if (key == "transferId") return transferId;
    if (key == "sequence") return sequence;
    return unknown;
}

std::optional<QString> text(const std::optional<Scalar>& value) {
    if (!value || !std::holds_alternative<std::string_view>(*value)) return std::nullopt;
    const auto s = std::get<std::string_view>(*value);
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

std::optional<qint64> number(const std::optional<Scalar>& value) {
    if (!value || !std::holds_alternative<qint64>(*value)) return std::nullopt;
    return std::get<qint64>(*value);
}

bool absent(const std::optional<Scalar>& value) {
    return !value || std::holds_alternative<Null>(*value);
}

bool plain(const QString& text) {
    bool result = true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        result &= u >= 0x20 && u < 0x7F && u != '"' && u != '\\';
    }
    return result;
}

// The key carries the punctuation up to the opening quote. Each UTF-16 unit is cut to one byte,
// which loses nothing only because plain() has passed the text.
void appendText(QByteArray& out, const char* key, const QString& value) {
    out.append(key);
    for (const QChar c : value) out.append(char(c.unicode()));
    out.append('"');
}

void appendNumber(QByteArray& out, const char* key, qint64 value) {
    out.append(key);
    out.append(QByteArray::number(value));
}

}  // namespace

std::optional<QByteArray> writePlainHeader(const LumoHeader& header) {
    if (!plain(header.id) || !plain(header.type) || (header.transferId && !plain(*header.transferId)))
        return std::nullopt;
    QByteArray out;
    // With every field present the fixed text takes 58 bytes, which leaves 38 for the two numbers;
    // longer ones just make the array grow.
    out.reserve(96 + header.id.size() + header.type.size() + (header.transferId ? header.transferId->size() : 0));
    // The JSON writer's order: keys sorted.
    appendText(out, "{\"id\":\"", header.id);
    if (header.sequence) appendNumber(out, ",\"sequence\":", *header.sequence);
    if (header.transferId) appendText(out, ",\"transferId\":\"", *header.transferId);
    appendText(out, ",\"type\":\"", header.type);
    appendNumber(out, ",\"version\":", header.version);
    out.append('}');
    return out;
}

std::optional<LumoHeader> readPlainHeader(const QByteArray& json) {
    Scanner scanner(json);
    if (!scanner.take('{')) return std::nullopt;
    std::optional<Scalar> fields[fieldCount];
    if (!scanner.take('}')) {
        do {
            const auto key = scanner.string();
            if (!key || !scanner.take(':')) return std::nullopt;
            auto value = scanner.scalar();
            if (!value) return std::nullopt;
            const Field field = fieldOf(*key);
            // The continue still evaluates the loop condition, so the comma is consumed. The value
            // was scanned before this, so an unknown key holding an object or array refuses the
            // whole header.
            if (field == unknown) continue;
            if (fields[field]) return std::nullopt;  // duplicate keys: leave it to the full parser
            fields[field] = std::move(value);
        } while (scanner.take(','));
        if (!scanner.take('}')) return std::nullopt;
    }
    if (!scanner.atEnd()) return std::nullopt;

    // Only the plainly right case is read here; a missing key or one of the wrong kind goes
    // to the full reader, which also words the error.
    const auto v = number(fields[version]);
    auto i = text(fields[id]);
    auto t = text(fields[type]);
    auto transfer = text(fields[transferId]);
    const auto seq = number(fields[sequence]);
    if (!v || !i || !t) return std::nullopt;
    // An empty transfer can mean missing, null or the wrong kind; only the last refuses, as with
    // "transferId":7.
    if (!transfer && !absent(fields[transferId])) return std::nullopt;
    if (!seq && !absent(fields[sequence])) return std::nullopt;
    return LumoHeader(*v, std::move(*i), std::move(*t), std::move(transfer), seq);
}

}  // namespace tavrel

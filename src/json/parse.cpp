/*
 * Turns JSON text into a tree of values in one forward pass, by recursive descent without a
 * separate token stage. The parsing methods share a cursor, its line and column, and an error
 * message; each one returns false once the message is set, and callers pass that straight up
 * without moving the cursor. The position at which parsing stopped therefore ends up in the error.
 * Values also keep their own start positions, so that later decoding errors can point into the
 * text.
 */
#include "json/parse.h"

#include <cstdio>

#include "common/capped_text.h"

namespace kc::json {

std::string at(Position position) {
    return " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
}

std::string Value::describe() const {
    switch (kind) {
        case Kind::Null: return "null";
        case Kind::Bool: return std::string("boolean `") + (boolean ? "true" : "false") + "`";
        // The value comes from outside: an error repeats only its start.
        case Kind::Number:
            return (integral ? "integer `" : "floating point `") + cappedText(number, kEchoedValueBytes) + "`";
        case Kind::String: return "string \"" + cappedText(string, kEchoedValueBytes) + "\"";
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
    }
    // Reached only if `kind` holds none of the values listed above.
    return "value";
}

namespace {

// Meant for one document: the cursor and the error are never reset. The text is only viewed, so it
// must outlive the parser.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    Result<Value> document() {
        skipSpace();
        Value value;
        if (!parseValue(value, 0)) return fail();
        skipSpace();
        // Only white space may follow the value, so `1 2` is refused at the 2.
        if (pos_ < text_.size()) {
            error_ = "trailing characters";
            return fail();
        }
        return value;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    Position where_;
    std::string error_;

    Error fail() const { return Error{error_ + at(where_)}; }

    bool atEnd() const { return pos_ >= text_.size(); }
    // Unsigned, because where char is signed a byte from 0x80 up would be negative and pass for a
    // control character in parseString.
    unsigned char peek() const { return static_cast<unsigned char>(text_[pos_]); }

    // Must not be called at the end of the text. It counts one column per byte, which is right for
    // ASCII; utf8 moves the cursor itself to count a longer sequence as one column.
    void advance() {
        if (text_[pos_] == '\n') {
            ++where_.line;
            where_.column = 1;
        } else {
            ++where_.column;
        }
        ++pos_;
    }

    // Returns false so that a caller can set the message and fail in one statement.
    bool setError(const char* message) {
        error_ = message;
        return false;
    }

    bool eof(const char* message) { return setError(message); }

    void skipSpace() {
        while (!atEnd()) {
            char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            advance();
        }
    }

    // Stops on the first wrong character, so the error points there. What follows the word is left
    // to the caller: `nullx` fails as trailing characters.
    bool literal(std::string_view word) {
        for (char expected : word) {
            if (atEnd()) return eof("EOF while parsing a value");
            if (text_[pos_] != expected) return setError("expected ident");
            advance();
        }
        return true;
    }

    // `depth` counts the arrays and objects already open around this value: for `[[1]]` parseArray
    // gets 1, then 2. The limit bounds the recursion and so the stack that nested input can use.
    bool parseValue(Value& out, int depth) {
        if (atEnd()) return eof("EOF while parsing a value");
        // Taken before anything is consumed, so it marks the value's first character.
        out.position = where_;
        switch (text_[pos_]) {
            case 'n': out.kind = Value::Kind::Null; return literal("null");
            case 't':
                out.kind = Value::Kind::Bool;
                out.boolean = true;
                return literal("true");
            case 'f':
                out.kind = Value::Kind::Bool;
                out.boolean = false;
                return literal("false");
            case '"': out.kind = Value::Kind::String; return parseString(out.string);
            case '[': return parseArray(out, depth + 1);
            case '{': return parseObject(out, depth + 1);
            default:
                if (text_[pos_] == '-' || (text_[pos_] >= '0' && text_[pos_] <= '9')) return parseNumber(out);
                return setError("expected value");
        }
    }

    bool parseArray(Value& out, int depth) {
        if (depth > kMaxDepth) return setError("recursion limit exceeded");
        out.kind = Value::Kind::Array;
        advance();
        skipSpace();
        // The empty array is handled apart so that the loop can demand a value after each comma;
        // `[1,]` then fails at the bracket with `expected value`.
        if (!atEnd() && text_[pos_] == ']') {
            advance();
            return true;
        }
        for (;;) {
            skipSpace();
            out.items.emplace_back();
            // The element is parsed in place. The reference holds because nested calls add only to
            // the element's own lists, not to this one.
            if (!parseValue(out.items.back(), depth)) return false;
            skipSpace();
            if (atEnd()) return eof("EOF while parsing a list");
            if (text_[pos_] == ',') {
                advance();
                continue;
            }
            if (text_[pos_] == ']') {
                advance();
                return true;
            }
            return setError("expected `,` or `]`");
        }
    }

    bool parseObject(Value& out, int depth) {
        if (depth > kMaxDepth) return setError("recursion limit exceeded");
        out.kind = Value::Kind::Object;
        advance();
        skipSpace();
        if (!atEnd() && text_[pos_] == '}') {
            advance();
            return true;
        }
        for (;;) {
            skipSpace();
            if (atEnd()) return eof("EOF while parsing an object");
            // This also refuses a comma before the closing brace, as in `{"a":1,}`.
            if (text_[pos_] != '"') return setError("key must be a string");
            Position keyAt = where_;
            std::string key;
            if (!parseString(key)) return false;
            skipSpace();
            if (atEnd()) return eof("EOF while parsing an object");
            if (text_[pos_] != ':') return setError("expected `:`");
            advance();
            skipSpace();
            Value member;
            if (!parseValue(member, depth)) return false;
            // Repeated keys are kept in text order, as refusing them is left to decoding. Both
            // lists must grow together, since decoders look up a member's key position by the same
            // index.
            out.members.push_back(Member{std::move(key), std::move(member)});
            out.keyPositions.push_back(keyAt);
            skipSpace();
            if (atEnd()) return eof("EOF while parsing an object");
            if (text_[pos_] == ',') {
                advance();
                continue;
            }
            if (text_[pos_] == '}') {
                advance();
                return true;
            }
            return setError("expected `,` or `}`");
        }
    }

    // `out` must be a fresh value, because the digits are added onto the magnitude it already
    // holds.
    bool parseNumber(Value& out) {
        out.kind = Value::Kind::Number;
        std::size_t start = pos_;
        out.negative = text_[pos_] == '-';
        if (out.negative) advance();
        if (atEnd()) return eof("EOF while parsing a value");
        // A leading zero ends the integer part, so `012` reads as 0 and the caller then refuses
        // the 1.
        if (peek() == '0') {
            advance();
        } else if (peek() >= '1' && peek() <= '9') {
            while (!atEnd() && peek() >= '0' && peek() <= '9') advance();
        } else {
            return setError("invalid number");
        }
        // A fraction or an exponent clears this even when the value is whole: `1e2` and `1.0` are
        // not integral.
        out.integral = true;
        if (!atEnd() && peek() == '.') {
            out.integral = false;
            advance();
            if (atEnd() || peek() < '0' || peek() > '9') return setError("invalid number");
            while (!atEnd() && peek() >= '0' && peek() <= '9') advance();
        }
        if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
            out.integral = false;
            advance();
            if (!atEnd() && (peek() == '+' || peek() == '-')) advance();
            if (atEnd() || peek() < '0' || peek() > '9') return setError("invalid number");
            while (!atEnd() && peek() >= '0' && peek() <= '9') advance();
        }
        // The exact spelling is kept, and for numbers with a fraction or exponent it is the only
        // form stored here.
        out.number = std::string(text_.substr(start, pos_ - start));
        if (out.integral) {
            out.fits64 = true;
            for (std::size_t i = out.negative ? 1 : 0; i < out.number.size(); ++i) {
                std::uint64_t digit = static_cast<std::uint64_t>(out.number[i] - '0');
                // Tests whether the next step would overflow before taking it. With magnitude
                // 1844674407370955161 a digit 5 gives exactly UINT64_MAX and passes, while for 6
                // the bound drops to 1844674407370955160 and the number doesn't fit. The magnitude
                // then holds only the leading digits, so `fits64` must be read first. The sign
                // plays no part: -5 has magnitude 5.
                if (out.magnitude > (UINT64_MAX - digit) / 10) {
                    out.fits64 = false;
                    break;
                }
                out.magnitude = out.magnitude * 10 + digit;
            }
        }
        return true;
    }

    // Needs exactly four digits in either case; `20AC` gives 0x20AC. A bad character is not
    // consumed, so the error points at it.
    bool hex4(std::uint32_t& code) {
        code = 0;
        for (int i = 0; i < 4; ++i) {
            if (atEnd()) return eof("EOF while parsing a string");
            unsigned char c = peek();
            std::uint32_t digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return setError("invalid escape");
            code = code * 16 + digit;
            advance();
        }
        return true;
    }

    // Splits the code into groups of six bits from the low end, with the rest in the lead byte:
    // 0x20AC becomes E2 82 AC. Surrogates never get here, because escape combines or refuses them.
    static void appendUtf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool escape(std::string& out) {
        advance();  // the backslash
        if (atEnd()) return eof("EOF while parsing a string");
        char c = text_[pos_];
        advance();
        switch (c) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return setError("invalid escape");
        }
        std::uint32_t code;
        if (!hex4(code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return setError("lone trailing surrogate in hex escape");
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
                return setError("unexpected end of hex escape");
            advance();
            advance();
            std::uint32_t low;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return setError("lone leading surrogate in hex escape");
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            // The largest pair gives 0x10FFFF, so the result stays within Unicode.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, code);
        return true;
    }

    // One UTF-8 sequence of two to four bytes, refusing overlong forms and surrogates.
    bool utf8(std::string& out) {
        unsigned char lead = peek();
        int extra;
        std::uint32_t code;
        // C0 and C1 could only start overlong forms, and 80 to BF are continuation bytes, so none
        // of them may lead.
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            code = lead & 0x07;
        } else
            return setError("invalid unicode code point");
        // Ensures that the whole sequence is inside the text before the loop indexes it.
        if (pos_ + static_cast<std::size_t>(extra) >= text_.size()) return eof("EOF while parsing a string");
        for (int i = 1; i <= extra; ++i) {
            unsigned char c = static_cast<unsigned char>(text_[pos_ + i]);
            if ((c & 0xC0) != 0x80) return setError("invalid unicode code point");
            code = (code << 6) | (c & 0x3F);
        }
        // The lead byte alone doesn't rule these out: E0 80 AF decodes to 0x2F, which needs one
        // byte, ED A0 80 to the surrogate 0xD800, and F4 90 80 80 to 0x110000.
        if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return setError("invalid unicode code point");
        // The checked bytes are copied unchanged, and the cursor moves only now, so an error above
        // points at the lead byte.
        out.append(text_.substr(pos_, static_cast<std::size_t>(extra) + 1));
        pos_ += static_cast<std::size_t>(extra) + 1;
        ++where_.column;
        return true;
    }

    // Starts on the opening quote and appends to `out`, which callers pass empty. Raw control
    // characters, line breaks included, are refused and must be written as escapes.
    bool parseString(std::string& out) {
        advance();  // the opening quote
        for (;;) {
            if (atEnd()) return eof("EOF while parsing a string");
            unsigned char c = peek();
            if (c == '"') {
                advance();
                return true;
            }
            if (c == '\\') {
                if (!escape(out)) return false;
            } else if (c < 0x20) {
                return setError("control character (\\u0000-\\u001F) found while parsing a string");
            } else if (c < 0x80) {
                out += static_cast<char>(c);
                advance();
            } else if (!utf8(out)) {
                return false;
            }
        }
    }
};

}  // namespace

// The result owns copies of its strings and digits, so the text is needed only during the call.
Result<Value> parse(std::string_view text) { return Parser(text).document(); }

}  // namespace kc::json

/*
 * Turns the text of a form description into a tree of objects, properties and values, and turns
 * those values into C++ types for property setters. The lexer cuts the text into tokens on demand,
 * and the parser, a recursive descent with one token of lookahead, pulls them one at a time and
 * builds the tree. Errors are raised as exceptions that carry a line number, so a caller gets
 * either a whole tree or none. The readers at the end run later, on finished values, and check the
 * kind before they convert.
 */
#include "core/FormDescription.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <optional>

#include "base/Excerpt.h"
#include "base/Utf8.h"
#include "base/SysUtils.h"

namespace platform {

namespace {


// One token. An Integer leaves text empty and an End leaves both text and spelling empty, so code
// that reports a token has to treat End separately.
struct TToken {
    enum class Kind { End, Word, Integer, String, Symbol };
    Kind kind = Kind::End;
    std::string text;  // word, symbol, or the decoded string
    long long integer = 0;
    int line = 1;
    std::string spelling;  // as written
};

// The cast matters: std::isalpha has undefined behaviour for a negative char, which bytes outside
// ASCII can be.
bool IsWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
// The dot belongs to the word, so Font.Style arrives as one token; ExpectIdentifier refuses it
// where a plain name is needed.
bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// Objects and lists inside each other deeper than this are refused: the parser recurses once for
// each level, and a description is input that must not be able to exhaust the stack.
constexpr int kMaxNesting = 100;

bool IsHighSurrogate(unsigned long code) { return code >= 0xD800 && code <= 0xDBFF; }
bool IsLowSurrogate(unsigned long code) { return code >= 0xDC00 && code <= 0xDFFF; }

// Reads forward through a view of the text, which must outlive the lexer. The line count moves in
// SkipLineEnd and nowhere else.
class TLexer {
public:
    explicit TLexer(std::string_view text) : text_(text) {}

    TToken Next() {
        SkipBlanks();
        TToken token;
        token.line = line_;
        // The default kind is End, so calling Next again at the end keeps giving End.
        if (pos_ >= text_.size()) return token;
        const std::size_t start = pos_;
        const char c = text_[pos_];
        if (IsWordStart(c)) {
            while (pos_ < text_.size() && IsWordChar(text_[pos_])) ++pos_;
            token.kind = TToken::Kind::Word;
            token.text = std::string(text_.substr(start, pos_ - start));
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   ((c == '-' || c == '+') && pos_ + 1 < text_.size() &&
                    std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
            // The first character may be a sign, which the loop below would not accept. Letters
            // are taken along with the digits, so that 12ab is one bad number and not 12 followed
            // by a word.
            ++pos_;
            while (pos_ < text_.size() && std::isalnum(static_cast<unsigned char>(text_[pos_]))) ++pos_;
            token.kind = TToken::Kind::Integer;
            const std::string digits(text_.substr(start, pos_ - start));
            std::size_t used = 0;
            try {
                token.integer = std::stoll(digits, &used, 10);
            } catch (const std::exception&) {
                // An overflow in stoll leaves used at 0, which never equals the length, so it
                // joins the other bad numbers below. For 12ab, stoll stops after 2 of 4 characters
                // and is refused the same way. The limits of int are checked here so that
                // ValueAsInteger can narrow without loss.
                used = 0;
            }
            if (used != digits.size() || token.integer < INT_MIN || token.integer > INT_MAX)
                ThrowReadError(line_, "invalid number " + Quoted(digits));
        } else if (c == '\'' || c == '#') {
            token.kind = TToken::Kind::String;
            token.text = ReadString();
        } else {
            // A symbol is one whole character, so that a letter outside ASCII is reported whole.
            const std::size_t length = std::max<std::size_t>(1, Utf8CharLength(text_.substr(pos_)));
            // The length is at least 1, so the lexer moves forward on every symbol.
            pos_ += length;
            token.kind = TToken::Kind::Symbol;
            token.text = std::string(text_.substr(start, length));
        }
        // Taken from the source, so a string keeps its quotes and # codes here while text holds
        // the decoded form.
        token.spelling = std::string(text_.substr(start, pos_ - start));
        return token;
    }

private:
    // CR, LF and CR LF each end a line.
    bool AtLineEnd() const { return pos_ < text_.size() && (text_[pos_] == '\n' || text_[pos_] == '\r'); }
    // Call only when AtLineEnd is true. CR LF advances two bytes but counts one line.
    void SkipLineEnd() {
        if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
        ++pos_;
        ++line_;
    }

    void SkipBlanks() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            // Tested before isspace, which also accepts CR and LF and would skip them without
            // counting the line.
            if (AtLineEnd()) {
                SkipLineEnd();
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else {
                break;
            }
        }
    }

    // Quoted pieces and #N character codes written next to each other make one string.
    std::string ReadString() {
        // Pieces are gathered until a character that starts neither kind: 'it''s'#33 gives it's!
        // as one string. A blank ends the string, so inside a list 'a' 'b' is two items.
        std::string value;
        while (pos_ < text_.size()) {
            if (text_[pos_] == '\'') {
                ++pos_;
                for (;;) {
                    if (pos_ >= text_.size() || AtLineEnd())
                        ThrowReadError(line_, "unterminated string " + Quoted(value));
                    if (text_[pos_] == '\'') {
                        // Looks one character ahead to tell a doubled quote from the closing one.
                        // Thus '' alone is the empty string and '''' is a single quote.
                        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
                            value += '\'';
                            pos_ += 2;
                            continue;
                        }
                        ++pos_;
                        break;
                    }
                    value += text_[pos_++];
                }
            } else if (text_[pos_] == '#') {
                // A character code is a UTF-16 unit: a pair of surrogates makes one character.
                unsigned long code = ReadCharacterCode();
                if (IsLowSurrogate(code)) ThrowReadError(line_, "unpaired surrogate '#" + std::to_string(code) + "'");
                if (IsHighSurrogate(code)) {
                    const unsigned long high = code;
                    // ReadCharacterCode never returns 0, so 0 can stand for a missing second code;
                    // it fails the check below like any other code that is not a low surrogate.
                    const unsigned long low = pos_ < text_.size() && text_[pos_] == '#' ? ReadCharacterCode() : 0;
                    if (!IsLowSurrogate(low))
                        ThrowReadError(line_, "unpaired surrogate '#" + std::to_string(high) + "'");
                    // For #55357#56832 the halves are 0xD83D and 0xDE00: 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    code = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
                }
                AppendUtf8(value, static_cast<char32_t>(code));
            } else {
                break;
            }
        }
        return value;
    }

    // #N, from 1 to 65535.
    unsigned long ReadCharacterCode() {
        // Expects pos_ on the # and steps over it.
        const std::size_t start = ++pos_;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        const std::string_view digits = text_.substr(start, pos_ - start);
        // More than five digits become 0 before stoul sees them, so it cannot overflow, and 0 is
        // refused below. Leading zeros count as digits: #00065 is accepted, #000065 is not.
        const unsigned long code = digits.empty() || digits.size() > 5 ? 0 : std::stoul(std::string(digits));
        if (code == 0 || code > 0xFFFF) ThrowReadError(line_, "invalid character code " + Quoted("#" + std::string(digits)));
        return code;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

// Each Parse method starts with token_ on the first token of its construct and leaves it on the
// first token after. Keep to this when adding one, since the callers go straight on from token_.
class TParser {
public:
    // Reads the first token, so a bad number or string at the very start already throws here.
    explicit TParser(std::string_view text) : lexer_(text) { Advance(); }

    // Accepts exactly one root object. Empty text fails in ParseObject, as 'object' is required.
    TObjectDescription ParseRoot() {
        TObjectDescription root = ParseObject();
        if (token_.kind != TToken::Kind::End) ThrowReadError(token_.line, "unexpected " + Quoted(token_.spelling) + " after the last 'end'");
        return root;
    }

private:
    void Advance() { token_ = lexer_.Next(); }

    std::string Found() const {
        return token_.kind == TToken::Kind::End ? "the end of the description" : Quoted(token_.spelling);
    }

    // Comparing the first byte is enough for the ASCII symbols asked for, as no byte of a longer
    // UTF-8 character equals an ASCII one.
    void ExpectSymbol(char symbol) {
        if (token_.kind != TToken::Kind::Symbol || token_.text[0] != symbol)
            ThrowReadError(token_.line, std::string("expected '") + symbol + "' but found " + Found());
        Advance();
    }

    std::string ExpectIdentifier(const char* what) {
        if (token_.kind != TToken::Kind::Word || token_.text.find('.') != std::string::npos)
            ThrowReadError(token_.line, std::string("expected ") + what + " but found " + Found());
        // Copied first, because Advance replaces token_.
        std::string word = token_.text;
        Advance();
        return word;
    }

    bool AtWord(std::string_view word) const { return token_.kind == TToken::Kind::Word && token_.text == word; }

    // Counts one level of objects or lists for as long as it lives.
    class TNestingLevel {
    public:
        // Objects and lists share the one count, so a list inside 100 nested objects is refused.
        // Sets need no level, because their members are plain identifiers and do not recurse.
        explicit TNestingLevel(TParser& parser) : parser_(parser) {
            if (++parser_.depth_ > kMaxNesting)
                ThrowReadError(parser_.token_.line,
                               "objects and lists nested deeper than " + std::to_string(kMaxNesting) + " levels");
        }
        ~TNestingLevel() { --parser_.depth_; }
        TNestingLevel(const TNestingLevel&) = delete;
        TNestingLevel& operator=(const TNestingLevel&) = delete;

    private:
        TParser& parser_;
    };

    TObjectDescription ParseObject() {
        if (!AtWord("object")) ThrowReadError(token_.line, "expected 'object' but found " + Found());
        // Made while token_ is still on 'object', so the error names the line of the object that
        // goes too deep.
        const TNestingLevel level(*this);
        TObjectDescription object;
        object.line = token_.line;
        Advance();
        object.name = ExpectIdentifier("a component name");
        ExpectSymbol(':');
        object.className = ExpectIdentifier("a class name");
        for (;;) {
            // The words end and object are tested before property names, so neither can name a
            // property. A missing 'end' reaches the check below as the End token and throws there.
            if (AtWord("end")) {
                Advance();
                return object;
            }
            if (AtWord("object")) {
                // Properties and child objects may be mixed in the text; each sort keeps its own
                // order. Repeated names are not merged or refused here.
                object.children.push_back(ParseObject());
                continue;
            }
            if (token_.kind != TToken::Kind::Word)
                ThrowReadError(token_.line, "expected a property name, 'object' or 'end' but found " + Found());
            TPropertyDescription property;
            // Taken directly and not through ExpectIdentifier, so that dotted names such as
            // Lines.Strings pass.
            property.name = token_.text;
            property.line = token_.line;
            Advance();
            ExpectSymbol('=');
            property.value = ParseValue();
            object.properties.push_back(std::move(property));
        }
    }

    TPropertyValue ParseValue() {
        TPropertyValue value;
        value.line = token_.line;
        switch (token_.kind) {
            case TToken::Kind::Integer:
                value.kind = TPropertyValue::Kind::Integer;
                value.integer = token_.integer;
                Advance();
                return value;
            case TToken::Kind::String:
                value.kind = TPropertyValue::Kind::String;
                value.text = token_.text;
                Advance();
                // A + right before a digit is lexed as the sign of a number, so it does not count
                // as a join: in a list, 'a' +5 is two items.
                while (token_.kind == TToken::Kind::Symbol && token_.text == "+") {
                    Advance();
                    if (token_.kind != TToken::Kind::String) ThrowReadError(token_.line, "expected a string after '+' but found " + Found());
                    value.text += token_.text;
                    Advance();
                }
                return value;
            case TToken::Kind::Word:
                value.kind = TPropertyValue::Kind::Identifier;
                value.text = token_.text;
                Advance();
                return value;
            case TToken::Kind::Symbol:
                if (token_.text == "[") return ParseSet();
                if (token_.text == "(") return ParseList();
                break;
            case TToken::Kind::End:
                break;
        }
        // Reached for the end of the text and for symbols other than [ and (. ThrowReadError does
        // not return, so no value is needed here.
        ThrowReadError(token_.line, "expected a value but found " + Found());
    }

    TPropertyValue ParseSet() {
        TPropertyValue value;
        value.kind = TPropertyValue::Kind::Set;
        value.line = token_.line;
        ExpectSymbol('[');
        // The empty set is handled apart, because the loop requires a member first. For the same
        // reason a comma before ] is an error.
        if (token_.kind == TToken::Kind::Symbol && token_.text == "]") {
            Advance();
            return value;
        }
        for (;;) {
            TPropertyValue member;
            member.kind = TPropertyValue::Kind::Identifier;
            member.line = token_.line;
            member.text = ExpectIdentifier("a set member");
            value.items.push_back(std::move(member));
            if (token_.kind == TToken::Kind::Symbol && token_.text == ",") {
                Advance();
                continue;
            }
            ExpectSymbol(']');
            return value;
        }
    }

    // Items follow each other without commas and may be of any kind, even sets and further lists;
    // whether they suit the property is left to the readers.
    TPropertyValue ParseList() {
        TPropertyValue value;
        value.kind = TPropertyValue::Kind::List;
        value.line = token_.line;
        const TNestingLevel level(*this);
        ExpectSymbol('(');
        while (!(token_.kind == TToken::Kind::Symbol && token_.text == ")")) {
            // Without this check ParseValue would report a missing value rather than the unclosed
            // parenthesis.
            if (token_.kind == TToken::Kind::End) ThrowReadError(token_.line, "expected ')' but found " + Found());
            value.items.push_back(ParseValue());
        }
        Advance();
        return value;
    }

    TLexer lexer_;
    TToken token_;
    int depth_ = 0;
};


}  // namespace

std::string Quoted(std::string_view text) {
    constexpr std::size_t kMaxCharacters = 24;
    return "'" + Excerpt(text, kMaxCharacters) + "'";
}

void ThrowReadError(int line, const std::string& what) {
    std::string text = "Line ";
    text += std::to_string(line);
    text += ": ";
    text += what;
    throw EReadError(text);
}

// Uses the line of the value itself, so a bad item in a long list is reported where it stands and
// not where the property begins.
void ThrowInvalidValue(const TPropertyValue& value, std::string_view property) {
    std::string what = "invalid value ";
    what += value.Spelling();
    what += " for property '";
    what += property;
    what += "'";
    ThrowReadError(value.line, what);
}

// Integers are spelled anew from the number, so +5 shows as '5'. Sets and lists appear as a fixed
// short form, whatever they hold.
std::string TPropertyValue::Spelling() const {
    switch (kind) {
        case Kind::Integer: return Quoted(std::to_string(integer));
        case Kind::String:
        case Kind::Identifier: return Quoted(text);
        case Kind::Set: return "'[...]'";
        case Kind::List: return "'(...)'";
    }
    return "''";
}

// The tree holds its own copies of the strings, so the text need only last for this call.
TObjectDescription ParseFormDescription(std::string_view text) { return TParser(text).ParseRoot(); }

int ValueAsInteger(const TPropertyValue& value, std::string_view property) {
    if (value.kind != TPropertyValue::Kind::Integer) ThrowInvalidValue(value, property);
    return static_cast<int>(value.integer);
}

// The case must match exactly, and a quoted 'True' is a String and is refused.
bool ValueAsBoolean(const TPropertyValue& value, std::string_view property) {
    if (value.kind == TPropertyValue::Kind::Identifier) {
        if (value.text == "True") return true;
        if (value.text == "False") return false;
    }
    ThrowInvalidValue(value, property);
}

std::string ValueAsString(const TPropertyValue& value, std::string_view property) {
    if (value.kind != TPropertyValue::Kind::String) ThrowInvalidValue(value, property);
    return value.text;
}

// Accepts dotted words too, since ParseValue takes a word as it comes.
std::string ValueAsIdentifier(const TPropertyValue& value, std::string_view property) {
    if (value.kind != TPropertyValue::Kind::Identifier) ThrowInvalidValue(value, property);
    return value.text;
}

// An empty list gives an empty vector. One item that is not a string fails the whole list.
std::vector<std::string> ValueAsStringList(const TPropertyValue& value, std::string_view property) {
    if (value.kind != TPropertyValue::Kind::List) ThrowInvalidValue(value, property);
    std::vector<std::string> lines;
    for (const TPropertyValue& item : value.items) lines.push_back(ValueAsString(item, property));
    return lines;
}

std::vector<std::string> ValueAsSet(const TPropertyValue& value, std::string_view property) {
    if (value.kind != TPropertyValue::Kind::Set) ThrowInvalidValue(value, property);
    std::vector<std::string> members;
    // The kind of the members is not checked again, because ParseSet puts nothing but identifiers
    // into a set.
    for (const TPropertyValue& item : value.items) members.push_back(item.text);
    return members;
}

}  // namespace platform

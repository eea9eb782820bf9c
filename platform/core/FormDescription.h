#pragma once
// The form description: a text resource that lists a form's own settings and its components,
//
//   object Form1: TForm1
//     Caption = 'simple demo part one'
//     Font.Style = []
//     object Memo1: TMemo
//       Lines.Strings = (
//         'first line'
//         'second line')
//     end
//   end
//
// Values are integers, strings in single quotes ('' for a quote, #N for a character code,
// pieces written next to each other or joined with + make one string), identifiers, sets in
// brackets and lists in parentheses. A character code is a UTF-16 unit, so a surrogate pair
// written as two codes makes one character; strings are kept in UTF-8. CR, LF and CR LF all end a
// line. Objects and lists nest at most 100 levels deep. Parsing only builds the tree; TForm
// applies it.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct TPropertyValue {
    enum class Kind { Integer, String, Identifier, Set, List };
    Kind kind = Kind::Integer;
    long long integer = 0;
    std::string text;                   // the string, or the identifier
    std::vector<TPropertyValue> items;  // members of a set or a list
    int line = 0;
    std::string Spelling() const;       // the value as written, for error messages
};

struct TPropertyDescription {
    std::string name;
    TPropertyValue value;
    int line = 0;
};

struct TObjectDescription {
    std::string name;
    std::string className;
    int line = 0;
    std::vector<TPropertyDescription> properties;
    std::vector<TObjectDescription> children;
};

// Throws EReadError naming the line and the offending word.
TObjectDescription ParseFormDescription(std::string_view text);

// A word from the description as error messages quote it: in single quotes, at most a short
// excerpt of whole characters ("…" marks the cut), control characters and bytes that are not
// UTF-8 spelled \xNN, so that no message can carry raw bytes or half a character.
std::string Quoted(std::string_view text);

// Raises EReadError with the text "Line N: what".
[[noreturn]] void ThrowReadError(int line, const std::string& what);
// Raises EReadError for a value that the property cannot take.
[[noreturn]] void ThrowInvalidValue(const TPropertyValue& value, std::string_view property);

// Value readers for property setters; each throws EReadError naming the line, the property and
// the value when the value has the wrong kind.
int ValueAsInteger(const TPropertyValue& value, std::string_view property);
bool ValueAsBoolean(const TPropertyValue& value, std::string_view property);
std::string ValueAsString(const TPropertyValue& value, std::string_view property);
std::string ValueAsIdentifier(const TPropertyValue& value, std::string_view property);
std::vector<std::string> ValueAsStringList(const TPropertyValue& value, std::string_view property);
std::vector<std::string> ValueAsSet(const TPropertyValue& value, std::string_view property);

}  // namespace platform

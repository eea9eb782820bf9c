// The form description reader: the tree it builds from a good description, with the lines that
// error messages and property setters quote, and the errors it raises for broken ones.

#include "core/FormDescription.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/SysUtils.h"

namespace {

using platform::EReadError;
using platform::ParseFormDescription;
using platform::TObjectDescription;
using platform::TPropertyDescription;
using platform::TPropertyValue;
using Kind = TPropertyValue::Kind;

// Every kind of value, a property value spread over lines, and components two levels deep.
constexpr const char* kGoodDescription =
    "object Form1: TForm1\n"                  // 1
    "  Left = -12\n"                          // 2
    "  Top = 107\n"                           // 3
    "  Caption = 'it''s here'\n"              // 4
    "  Hint = 'A'#66'C' + 'D' +\n"            // 5
    "    'E'\n"                               // 6
    "  Glyph = #72#105#233\n"                 // 7
    "  Color = clMedGray\n"                   // 8
    "  Font.Style = [fsBold, fsItalic]\n"     // 9
    "  Anchors = []\n"                        // 10
    "  Lines.Strings = (\n"                   // 11
    "    'first'\n"                           // 12
    "    'second' + ' half'\n"                // 13
    "    '')\n"                               // 14
    "  object Panel1: TPanel\n"               // 15
    "    Width = +75\n"                       // 16
    "    object Button1: TButton\n"           // 17
    "      OnClick = Button1Click\n"          // 18
    "    end\n"                               // 19
    "  end\n"                                 // 20
    "  object Timer1: TTimer\n"               // 21
    "  end\n"                                 // 22
    "end\n";                                  // 23

// Looks only at the object's own properties, not at those of its children, and returns the first
// exact match. The reference points into the given tree, so the tree must stay alive while it is
// used. A missing name throws instead of returning, which ends the calling test as failed.
const TPropertyDescription& PropertyNamed(const TObjectDescription& object, const std::string& name) {
    for (const TPropertyDescription& property : object.properties)
        if (property.name == name) return property;
    throw std::runtime_error("no property " + name + " in " + object.name);
}

TEST(FormDescriptionParser, BuildsTheObjectTreeWithLineNumbers) {
    const TObjectDescription root = ParseFormDescription(kGoodDescription);
    EXPECT_EQ(root.name, "Form1");
    EXPECT_EQ(root.className, "TForm1");
    EXPECT_EQ(root.line, 1);

    std::vector<std::string> names;
    for (const TPropertyDescription& property : root.properties) names.push_back(property.name);
    // The order of the description is kept, and a dotted name such as Font.Style stays one
    // property name instead of becoming a nested object.
    EXPECT_EQ(names, (std::vector<std::string>{"Left", "Top", "Caption", "Hint", "Glyph", "Color", "Font.Style",
                                               "Anchors", "Lines.Strings"}));

    // The ASSERT form stops the test here, because indexing the children below would be undefined
    // if the count were wrong.
    ASSERT_EQ(root.children.size(), 2u);
    const TObjectDescription& panel = root.children[0];
    EXPECT_EQ(panel.name, "Panel1");
    EXPECT_EQ(panel.className, "TPanel");
    EXPECT_EQ(panel.line, 15);
    ASSERT_EQ(panel.properties.size(), 1u);
    EXPECT_EQ(panel.properties[0].name, "Width");
    EXPECT_EQ(panel.properties[0].line, 16);
    EXPECT_EQ(panel.properties[0].value.kind, Kind::Integer);
    // The sign in "+75" is accepted and leaves no trace in the value.
    EXPECT_EQ(panel.properties[0].value.integer, 75);

    ASSERT_EQ(panel.children.size(), 1u);
    const TObjectDescription& button = panel.children[0];
    EXPECT_EQ(button.name, "Button1");
    EXPECT_EQ(button.className, "TButton");
    EXPECT_EQ(button.line, 17);
    ASSERT_EQ(button.properties.size(), 1u);
    EXPECT_EQ(button.properties[0].name, "OnClick");
    EXPECT_EQ(button.properties[0].line, 18);
    EXPECT_EQ(button.properties[0].value.kind, Kind::Identifier);
    // An event handler is read as a plain identifier: the parser keeps its name as text and does
    // not look it up.
    EXPECT_EQ(button.properties[0].value.text, "Button1Click");
    EXPECT_TRUE(button.children.empty());

    const TObjectDescription& timer = root.children[1];
    EXPECT_EQ(timer.name, "Timer1");
    EXPECT_EQ(timer.className, "TTimer");
    // Timer1 follows the 'end' of Panel1, so it is the second child of the form and not a child of
    // the panel.
    EXPECT_EQ(timer.line, 21);
    EXPECT_TRUE(timer.properties.empty());
    EXPECT_TRUE(timer.children.empty());
}

TEST(FormDescriptionParser, ReadsScalarValues) {
    const TObjectDescription root = ParseFormDescription(kGoodDescription);
    struct TCase {
        const char* property;
        Kind kind;
        // Only the field that fits the kind is compared: integer for Kind::Integer, text for
        // strings and identifiers. The other one is filled with 0 or an empty string just to
        // complete the row.
        long long integer;
        std::string text;
        int line;
    };
    const TCase cases[] = {
        {"Left", Kind::Integer, -12, "", 2},
        {"Top", Kind::Integer, 107, "", 3},
        {"Caption", Kind::String, 0, "it's here", 4},
        {"Hint", Kind::String, 0, "ABCDE", 5},
        {"Glyph", Kind::String, 0, "Hi\xC3\xA9", 7},  // #233 is e with acute, in UTF-8
        {"Color", Kind::Identifier, 0, "clMedGray", 8},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.property);
        const TPropertyDescription& property = PropertyNamed(root, c.property);
        EXPECT_EQ(property.line, c.line);
        EXPECT_EQ(property.value.line, c.line);
        EXPECT_EQ(property.value.kind, c.kind);
        if (c.kind == Kind::Integer)
            EXPECT_EQ(property.value.integer, c.integer);
        else
            EXPECT_EQ(property.value.text, c.text);
    }
}

TEST(FormDescriptionParser, ReadsSetsAndStringLists) {
    const TObjectDescription root = ParseFormDescription(kGoodDescription);

    const TPropertyValue& style = PropertyNamed(root, "Font.Style").value;
    EXPECT_EQ(style.kind, Kind::Set);
    EXPECT_EQ(style.line, 9);
    // Set members are identifiers without quotes, returned in the order they were written.
    EXPECT_EQ(platform::ValueAsSet(style, "Font.Style"), (std::vector<std::string>{"fsBold", "fsItalic"}));

    const TPropertyValue& anchors = PropertyNamed(root, "Anchors").value;
    EXPECT_EQ(anchors.kind, Kind::Set);
    // Empty brackets give a set with no items, which is a valid value and not a missing one.
    EXPECT_TRUE(anchors.items.empty());

    const TPropertyValue& lines = PropertyNamed(root, "Lines.Strings").value;
    EXPECT_EQ(lines.kind, Kind::List);
    EXPECT_EQ(lines.line, 11);
    // Three items, not four: the '+' joins 'second' and ' half' into one string, while a new line
    // without '+' starts the next item. The empty string at the end counts as an item too.
    ASSERT_EQ(lines.items.size(), 3u);
    const std::string texts[] = {"first", "second half", ""};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lines.items[i].kind, Kind::String);
        EXPECT_EQ(lines.items[i].text, texts[i]);
        EXPECT_EQ(lines.items[i].line, static_cast<int>(12 + i));
    }
    EXPECT_EQ(platform::ValueAsStringList(lines, "Lines.Strings"),
              (std::vector<std::string>{"first", "second half", ""}));
}

// Both ends of the 32-bit range are accepted. The values one step beyond, 2147483648 and
// -2147483649, are among the broken descriptions further down.
TEST(FormDescriptionParser, ReadsIntegersUpToTheLimitsOfInt) {
    const struct {
        const char* spelling;
        long long value;
    } cases[] = {{"0", 0}, {"-1", -1}, {"+5", 5}, {"2147483647", 2147483647}, {"-2147483648", -2147483648LL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spelling);
        // The text stops right after "end", so this also shows that the last line needs no line
        // end.
        const TObjectDescription root =
            ParseFormDescription(std::string("object A: TA\n  V = ") + c.spelling + "\nend");
        ASSERT_EQ(root.properties.size(), 1u);
        EXPECT_EQ(root.properties[0].value.kind, Kind::Integer);
        EXPECT_EQ(root.properties[0].value.integer, c.value);
    }
}

// The message of the EReadError that reading the text raises; a failure if there is none.
std::string ReadErrorOf(const std::string& text) {
    // Only EReadError counts as the expected outcome. An exception of another type passes through
    // and fails the test that called.
    try {
        ParseFormDescription(text);
    } catch (const EReadError& error) {
        return error.what();
    }
    // ADD_FAILURE records the failure but does not leave the function, so an empty message is
    // returned and the caller's loop can go on to its next case.
    ADD_FAILURE() << "no EReadError for:\n" << text;
    return {};
}

TEST(FormDescriptionParser, BrokenDescriptionsNameTheLineAndTheOffendingWord) {
    struct TCase {
        const char* what;
        const char* text;
        int line;
        std::vector<std::string> words;  // each must appear in the message
    };
    const TCase cases[] = {
        {"missing '='", "object Form1: TForm1\n  Left 5\nend", 2, {"'='", "'5'"}},
        {"unterminated string", "object Form1: TForm1\n  Caption = 'abc\nend", 2, {"unterminated string", "'abc'"}},
        {"string open at the end of the text", "object Form1: TForm1\n  Caption = 'abc", 2, {"unterminated string", "'abc'"}},
        {"letters in a number", "object Form1: TForm1\n  Left = 12x\nend", 2, {"'12x'"}},
        {"number beyond int", "object Form1: TForm1\n  Left = 2147483648\nend", 2, {"'2147483648'"}},
        {"number below int", "object Form1: TForm1\n  Left = -2147483649\nend", 2, {"'-2147483649'"}},
        {"character code without digits", "object Form1: TForm1\n  Caption = 'a'#\nend", 2, {"'#'"}},
        {"character code zero", "object Form1: TForm1\n  Caption = #0\nend", 2, {"'#0'"}},
        {"'+' without a string", "object Form1: TForm1\n  Caption = 'a' + 5\nend", 2, {"'+'", "'5'"}},
        {"no value", "object Form1: TForm1\n  Left = )\nend", 2, {"')'"}},
        {"missing 'end'", "object Form1: TForm1\n  Left = 1\n  object B: TButton\n  end", 4,
         {"'end'", "the end of the description"}},
        {"junk after the last 'end'", "object Form1: TForm1\nend\nobject Form2: TForm2\nend", 3, {"'object'"}},
        {"a stray symbol after the last 'end'", "object Form1: TForm1\nend\n;", 3, {"';'"}},
        {"set members without a comma", "object Form1: TForm1\n  Font.Style = [fsBold fsItalic]\nend", 2,
         {"']'", "'fsItalic'"}},
        {"set with a trailing comma", "object Form1: TForm1\n  Font.Style = [fsBold,]\nend", 2, {"']'"}},
        {"number in a set", "object Form1: TForm1\n  Font.Style = [fsBold, 3]\nend", 2, {"'3'"}},
        {"set never closed", "object Form1: TForm1\n  Font.Style = [fsBold\nend", 3, {"']'", "'end'"}},
        {"list never closed", "object Form1: TForm1\n  Lines.Strings = (\n    'a'", 3,
         {"')'", "the end of the description"}},
        {"missing ':'", "object Form1 TForm1\nend", 1, {"':'", "'TForm1'"}},
        {"not an object", "objekt Form1: TForm1\nend", 1, {"'object'", "'objekt'"}},
        {"dotted component name", "object A.B: TForm1\nend", 1, {"'A.B'"}},
        {"empty text", "", 1, {"'object'", "the end of the description"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = ReadErrorOf(c.text);
        const std::string prefix = "Line " + std::to_string(c.line) + ": ";
        EXPECT_EQ(message.substr(0, prefix.size()), prefix) << message;
        // Only the telling words are looked for, which leaves the wording of these messages free
        // to change. The excerpt test below compares whole messages.
        for (const std::string& word : c.words) EXPECT_NE(message.find(word), std::string::npos) << message;
    }
}

TEST(FormDescriptionParser, ValueOfTheWrongKindNamesLinePropertyAndValue) {
    const TObjectDescription root = ParseFormDescription(
        "object A: TA\n"
        "  Left = 'x'\n"
        "  Visible = Maybe\n"
        "  Lines.Strings = (\n"
        "    'one'\n"
        "    2)\n"
        "end");
    // These references point into root, and the lambdas below capture them by reference, so root
    // has to live until the loop has run them all.
    const TPropertyValue& left = root.properties[0].value;
    const TPropertyValue& visible = root.properties[1].value;
    const TPropertyValue& lines = root.properties[2].value;
    struct TCase {
        const char* what;
        // Wrapped in a function so that the read happens inside the loop's try block and not while
        // the table is being built.
        std::function<void()> read;
        std::string message;
    };
    const TCase cases[] = {
        {"string as integer", [&] { platform::ValueAsInteger(left, "Left"); },
         "Line 2: invalid value 'x' for property 'Left'"},
        {"identifier as boolean", [&] { platform::ValueAsBoolean(visible, "Visible"); },
         "Line 3: invalid value 'Maybe' for property 'Visible'"},
        {"number in a string list", [&] { platform::ValueAsStringList(lines, "Lines.Strings"); },
         "Line 6: invalid value '2' for property 'Lines.Strings'"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.read();
            ADD_FAILURE() << "no EReadError";
        } catch (const EReadError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // The parsed tree is a temporary that lives until the end of the full expression, which is
    // long enough for the reader to use the value inside it.
    EXPECT_TRUE(platform::ValueAsBoolean(ParseFormDescription("object A: TA\n V = True\nend").properties[0].value, "V"));
    EXPECT_FALSE(platform::ValueAsBoolean(ParseFormDescription("object A: TA\n V = False\nend").properties[0].value, "V"));
}

// Whether `text` is well-formed UTF-8 without control characters.
bool IsCleanUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The top bits of the first byte give the length of the sequence: 0xC3 shifted right by 5
        // is 0x6, so two bytes; 0xE2 shifted by 4 is 0xE, so three; 0xF0 shifted by 3 is 0x1E, so
        // four. A continuation byte such as 0x80 fits none of them and gets 0.
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        // Has to come before the inner loop and the step: a length of 0 would keep i where it is
        // for ever, and a sequence cut off by the end of the text would be read past its end.
        if (length == 0 || i + length > text.size() || lead < 0x20 || lead == 0x7F) return false;
        // Each following byte must have the form 10xxxxxx, which the mask 0xC0 isolates.
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// Deep nesting is refused with a line number, not followed down until the stack runs out.
TEST(FormDescriptionParser, NestingBeyondTheLimitIsAReadErrorOnItsLine) {
    const auto nestedLists = [](int depth) {
        return "object A: TA\n  V =\n" + std::string(static_cast<std::size_t>(depth), '(') + "'x'" +
               std::string(static_cast<std::size_t>(depth), ')') + "\nend";
    };
    const auto nestedObjects = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "object A" + std::to_string(i) + ": TA\n";
        for (int i = 0; i < depth; ++i) text += "end\n";
        return text;
    };
    const struct {
        const char* what;
        std::string text;
        int line;
    } refused[] = {
        {"22,000 lists", nestedLists(22000), 3},
        {"101 lists", nestedLists(101), 3},
        {"101 objects", nestedObjects(101), 101},
        {"200,000 objects", nestedObjects(200000), 101},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const std::string message = ReadErrorOf(c.text);
        EXPECT_EQ(message, "Line " + std::to_string(c.line) + ": objects and lists nested deeper than 100 levels");
    }

    // Levels of objects and lists add up.
    std::string mixed = nestedObjects(60);
    const std::size_t innermost = mixed.find("end\n");
    mixed.insert(innermost, "V = " + std::string(41, '(') + std::string(41, ')') + "\n");
    EXPECT_EQ(ReadErrorOf(mixed), "Line 61: objects and lists nested deeper than 100 levels");

    // Up to the limit, nesting is read.
    const TObjectDescription lists = ParseFormDescription(nestedLists(99));
    const TPropertyValue* value = &lists.properties.at(0).value;
    int depth = 0;
    // Walks down one list per step until it meets the string in the middle. The ASSERT guards the
    // access to items[0], which an empty list would not have.
    while (value->kind == Kind::List) {
        ASSERT_EQ(value->items.size(), 1u);
        value = &value->items[0];
        ++depth;
    }
    EXPECT_EQ(depth, 99);
    EXPECT_EQ(value->text, "x");
    const TObjectDescription objects = ParseFormDescription(nestedObjects(100));
    // The names count from A0 at the root, so two steps down is A2.
    EXPECT_EQ(objects.children.at(0).children.at(0).name, "A2");
}

// Messages quote a short excerpt of the offending word, in whole characters, with control
// characters and broken bytes spelled out.
TEST(FormDescriptionParser, MessagesQuoteAShortCleanExcerpt) {
    // Far longer than any message should be, so a reader that quoted the whole word would fail the
    // exact comparison below.
    const std::string huge(10'000'000, '7');
    const struct {
        const char* what;
        // A std::string and not a C string, because one case holds a NUL in the middle. Its length
        // is given as 24 for that reason: 13 characters for the first line, 6 up to the NUL, the
        // NUL itself and 4 for the rest. Without the length the text would end at the NUL.
        std::string text;
        // An excerpt keeps 24 characters before the ellipsis, counted as characters and not bytes.
        // In the case cut at a broken byte, 23 letters and one o-umlaut fill the 24, and the lone
        // byte after them is dropped. The opening quote of a string is not counted, but the '#' of
        // a character code is.
        std::string message;
    } cases[] = {
        {"ten-megabyte number", "object A: TA\n  V = " + huge + "\nend",
         "Line 2: invalid number '777777777777777777777777…'"},
        {"ten-megabyte unterminated string", "object A: TA\n  V = 'abc" + huge,
         "Line 2: unterminated string 'abc777777777777777777777…'"},
        {"ten-megabyte character code", "object A: TA\n  V = #" + huge + "\nend",
         "Line 2: invalid character code '#77777777777777777777777…'"},
        {"ten-megabyte word in the wrong place", "object A: TA\n  V = 1\n  W" + huge + "x = 1 2\nend",
         "Line 3: expected a property name, 'object' or 'end' but found '2'"},
        {"ten-megabyte junk after the end", "object A: TA\nend\nZ" + huge,
         "Line 3: unexpected 'Z77777777777777777777777…' after the last 'end'"},
        {"a letter outside ASCII", "object F\xC3\xB6rm1: TForm1\nend", "Line 1: expected ':' but found '\xC3\xB6'"},
        {"a character of four bytes", "object A: TA\n  V = \xF0\x9F\x98\x80\nend",
         "Line 2: expected a value but found '\xF0\x9F\x98\x80'"},
        {"a raw NUL", std::string("object A: TA\n  V = \0\nend", 24), "Line 2: expected a value but found '\\x00'"},
        {"a control character", "object A: TA\n  V \x1B= 1\nend", "Line 2: expected '=' but found '\\x1B'"},
        {"half a character", "object A: TA\n  V = \xC3\nend", "Line 2: expected a value but found '\\xC3'"},
        {"a lone continuation byte", "object A: TA\n  V = \x80\nend", "Line 2: expected a value but found '\\x80'"},
        {"a broken string at the cut", "object A: TA\n  V = '" + std::string(23, 'a') + "\xC3\xB6\xC3",
         "Line 2: unterminated string '" + std::string(23, 'a') + "\xC3\xB6…'"},
        {"control characters in a string", "object A: TA\n  V = 'a\tb\x01",
         "Line 2: unterminated string 'a\\x09b\\x01'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = ReadErrorOf(c.text);
        EXPECT_EQ(message, c.message);
        // Checked apart from the exact text, so that an expected message which itself held a raw
        // control byte or half a character would fail as well.
        EXPECT_TRUE(IsCleanUtf8(message)) << message;
    }

    // The value readers quote the same way.
    const TObjectDescription root = ParseFormDescription("object A: TA\n  V = '" + huge + "'\nend");
    try {
        platform::ValueAsInteger(root.properties[0].value, "Left");
        ADD_FAILURE() << "no EReadError";
    } catch (const EReadError& error) {
        EXPECT_EQ(std::string(error.what()), "Line 2: invalid value '777777777777777777777777…' for property 'Left'");
    }
}

TEST(FormDescriptionParser, SurrogatePairsMakeOneCharacterAndLoneSurrogatesAreErrors) {
    // A high surrogate followed directly by a low one gives 0x10000 + (high - 0xD800) * 0x400 +
    // (low - 0xDC00). For 55357 and 56832 that is 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. 55295
    // and 57344 lie just outside the surrogate range and stay two separate characters.
    const struct {
        const char* spelling;
        std::string text;
    } good[] = {
        {"#55357#56832", "\xF0\x9F\x98\x80"},        // U+1F600
        {"#55296#56320", "\xF0\x90\x80\x80"},        // U+10000, the first pair
        {"#56319#57343", "\xF4\x8F\xBF\xBF"},        // U+10FFFF, the last pair
        {"'a'#55357#56832'b'", "a\xF0\x9F\x98\x80" "b"},
        {"#55357#56832#55357#56832", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
        {"#55295#57344", "\xED\x9F\xBF\xEE\x80\x80"},  // the neighbours of the surrogates
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.spelling);
        const TObjectDescription root =
            ParseFormDescription(std::string("object A: TA\n  V = ") + c.spelling + "\nend");
        EXPECT_EQ(root.properties.at(0).value.text, c.text);
    }
    // A high surrogate is refused when a string, an ordinary code, another high one or nothing
    // follows, and a low one when no high one stands before it. The message quotes the first code
    // that has no partner, so the reversed pair reports 56832.
    const struct {
        const char* spelling;
        std::string message;
    } bad[] = {
        {"#55357", "Line 2: unpaired surrogate '#55357'"},
        {"#55357'x'", "Line 2: unpaired surrogate '#55357'"},
        {"#55357#65", "Line 2: unpaired surrogate '#55357'"},
        {"#55357#55357", "Line 2: unpaired surrogate '#55357'"},
        {"#56832", "Line 2: unpaired surrogate '#56832'"},
        {"'a'#56832#55357", "Line 2: unpaired surrogate '#56832'"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.spelling);
        EXPECT_EQ(ReadErrorOf(std::string("object A: TA\n  V = ") + c.spelling + "\nend"), c.message);
    }
}

// CR, LF and CR LF each end a line, in any mixture, also where a string stops at a line end.
TEST(FormDescriptionParser, EveryKindOfLineEndCountsALine) {
    const struct {
        const char* what;
        const char* ending;
    } endings[] = {{"LF", "\n"}, {"CR", "\r"}, {"CR LF", "\r\n"}};
    for (const auto& e : endings) {
        SCOPED_TRACE(e.what);
        // Made a std::string so that the '+' chains below join texts; two string literals or
        // pointers cannot be added.
        const std::string n = e.ending;
        const TObjectDescription root =
            ParseFormDescription("object A: TA" + n + "  V = 1" + n + "  object B: TB" + n + "  end" + n + "end" + n);
        EXPECT_EQ(root.properties.at(0).line, 2);
        EXPECT_EQ(root.children.at(0).line, 3);
        EXPECT_EQ(ReadErrorOf("object A: TA" + n + n + "  V 1" + n + "end"),
                  "Line 3: expected '=' but found '1'");
        // The string has to stop at a lone CR as well. Otherwise the quoted word would run on and
        // show the CR as \x0D.
        EXPECT_EQ(ReadErrorOf("object A: TA" + n + "  V = 'abc" + n + "  W = 1" + n + "end"),
                  "Line 2: unterminated string 'abc'");
    }
    // Mixed in one text; LF then CR is two line ends.
    EXPECT_EQ(ReadErrorOf("object A: TA\r\n V = 1\r W = 2\n\n X 3\r\nend"), "Line 5: expected '=' but found '3'");
    EXPECT_EQ(ReadErrorOf("object A: TA\n\r V 3\nend"), "Line 3: expected '=' but found '3'");
}

}  // namespace

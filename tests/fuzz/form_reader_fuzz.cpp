// libFuzzer target for the form description reader: the parser, the value readers and the
// builder that creates components by class name, sets their properties by name and binds their
// events by name. Any input must end in a tree or an EReadError whose message names a line and
// is short, clean UTF-8; anything else (a crash, another exception, a message carrying raw bytes
// or a whole input) aborts, which libFuzzer reports.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/Resources.h"
#include "base/SysUtils.h"
#include "core/ComponentClass.h"
#include "core/FormDescription.h"
#include "core/FormReader.h"
#include "core/Published.h"

namespace {

using namespace platform;

[[noreturn]] void Fail(const char* what, std::string_view message) {
    std::fprintf(stderr, "form_reader_fuzz: %s: %.*s\n", what, static_cast<int>(message.size() > 1000 ? 1000 : message.size()),
                 message.data());
    std::abort();
}

bool IsCleanUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size() || lead < 0x20 || lead == 0x7F) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// A read error quotes excerpts only: "Line N: " and a few short words, never the input whole.
void CheckReadError(const EReadError& error) {
    const std::string_view message = error.what();
    if (message.substr(0, 5) != "Line " || message.find(": ") == std::string_view::npos)
        Fail("read error without its line", message);
    if (message.size() > 400) Fail("read error longer than 400 bytes", message);
    if (!IsCleanUtf8(message)) Fail("read error with raw bytes", message);
}

// Components of each kind of property the real classes have.
class TItem : public TComponent {
public:
    explicit TItem(TComponent* owner, const char* className) : TComponent(owner), className_(className) {}
    const char* ClassName() const override { return className_; }
    static TComponentClass MakeClass(const char* name) {
        TComponentClass c(name, nullptr, [name](TComponent* owner) { return new TItem(owner, name); });
        c.Integer<TItem>("Left", [](TItem& t, int v) { t.sum += v; })
            .Integer<TItem>("Top", [](TItem& t, int v) { t.sum += v; })
            .Integer<TItem>("Width", [](TItem& t, int v) { t.sum += v; })
            .Integer<TItem>("Height", [](TItem& t, int v) { t.sum += v; })
            .Integer<TItem>("TabOrder", [](TItem& t, int v) { t.sum += v; })
            .Boolean<TItem>("Visible", [](TItem& t, bool v) { t.flag = v; })
            .Boolean<TItem>("Enabled", [](TItem& t, bool v) { t.flag = v; })
            .String<TItem>("Caption", [](TItem& t, std::string v) { t.text = std::move(v); })
            .Value<TItem, ValueAsIdentifier>("Color", [](TItem& t, std::string v) { t.text = std::move(v); })
            .Value<TItem, ValueAsStringList>("Lines.Strings",
                                              [](TItem& t, std::vector<std::string> v) { t.sum += static_cast<long long>(v.size()); })
            .Value<TItem, ValueAsSet>("Font.Style", [](TItem& t, std::vector<std::string> v) { t.sum += static_cast<long long>(v.size()); })
            .Event<TItem>("OnClick", [](TItem& t, TNotifyEvent e) { t.event = std::move(e); })
            .Event<TItem>("OnTimer", [](TItem& t, TNotifyEvent e) { t.event = std::move(e); })
            .Ignored("Font.Charset");
        return c;
    }

    long long sum = 0;
    bool flag = false;
    std::string text;
    TNotifyEvent event;

private:
    const char* className_;
};

const TComponentClass& ButtonClass() {
    static const TComponentClass c = TItem::MakeClass("TButton");
    return c;
}
const TComponentClass& MemoClass() {
    static const TComponentClass c = TItem::MakeClass("TMemo");
    return c;
}
const TComponentClass& TimerClass() {
    static const TComponentClass c = TItem::MakeClass("TTimer");
    return c;
}

// The root has the class name, fields and handlers of the program's form, so that its real
// description is read to the end.
const TComponentClass& RootClass() {
    static const TComponentClass c = [] {
        TComponentClass root = TItem::MakeClass("TForm1");
        for (const char* ignored : {"Font.Color", "Font.Height", "Font.Name", "OldCreateOrder", "PixelsPerInch",
                                    "TextHeight", "OnCreate", "OnPaint"})
            root.Ignored(ignored);
        return root;
    }();
    return c;
}

const TPublishedTable& Published() {
    static const TPublishedTable table = [] {
        TPublishedTable t;
        t.className = "TForm1";
        for (const char* field : {"Button1", "Button2", "Memo1", "Timer1"})
            t.fields.push_back({field, "TItem", [](TComponent&, TComponent* component) {
                                    return dynamic_cast<TItem*>(component) != nullptr;
                                }});
        for (const char* method : {"FormCreate", "FormPaint", "Button1Click", "Button2Click", "Timer1Timer"})
            t.methods.push_back({method, [](TComponent&) { return TNotifyEvent([](TObject*) {}); }});
        return t;
    }();
    return table;
}


}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const TComponentClass* c : {&ButtonClass(), &MemoClass(), &TimerClass()}) TClassRegistry::Register(*c);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const TObjectDescription tree = ParseFormDescription(text);
        for (const TPropertyDescription& property : tree.properties)
            if (!IsCleanUtf8(property.value.Spelling())) Fail("spelling with raw bytes", property.value.Spelling());
    } catch (const EReadError& error) {
        CheckReadError(error);
        return 0;
    }

    // The same text as the description resource of a form class, built to the end.
    TResources::Add("TFORM1", text);
    TItem root(nullptr, "TForm1");
    try {
        ReadFormDescription(root, RootClass(), Published(), [](TComponent&) {});
    } catch (const EReadError& error) {
        CheckReadError(error);
    }
    return 0;
}

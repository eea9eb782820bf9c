/*
 * Brings a form to life from its text: the description is found by the root's class name, parsed,
 * and applied to a root that already exists. Class names lead through the registry to a factory,
 * property names to setters in the class table, and the names of fields and handlers to the root's
 * published table. The first mismatch throws, and the steps already taken are not undone here.
 */
#include "core/FormReader.h"

#include <cctype>
#include <set>

#include "base/Resources.h"
#include "base/SysUtils.h"
#include "core/FormDescription.h"

namespace platform {

namespace {

class TPublishedLoadContext : public TLoadContext {
public:
    TPublishedLoadContext(TComponent& root, const TPublishedTable& published) : root_(root), published_(published) {}
    // Handlers are looked up in the root's table and bound to the root, even when the event
    // belongs to one of its components.
    TNotifyEvent Handler(const TPropertyValue& name, std::string_view property) override {
        const std::string handler = ValueAsIdentifier(name, property);
        if (const auto* method = published_.FindMethod(handler)) return method->bind(root_);
        ThrowReadError(name.line, "handler " + Quoted(handler) + " not found in " + root_.ClassName());
    }

private:
    TComponent& root_;
    const TPublishedTable& published_;
};

void ApplyProperties(const TComponentClass& cls, TComponent& component, const TObjectDescription& object,
                     TLoadContext& context) {
    // Setters run in the order of the text, and a property listed twice is set twice.
    for (const TPropertyDescription& property : object.properties) {
        const auto* setter = cls.FindProperty(property.name);
        if (setter == nullptr)
            ThrowReadError(property.line, "unknown property " + Quoted(property.name) +
                             " of " + object.className);
        (*setter)(component, property.value, context);
    }
}

}  // namespace

std::string ResourceName(std::string_view className) {
    std::string name(className);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

void ReadFormDescription(TComponent& root, const TComponentClass& rootClass, const TPublishedTable& published,
                         const std::function<void(TComponent&)>& adopt) {
    // ClassName is virtual: called from a base class constructor, it would name the base and lead
    // to another resource.
    const std::string className = root.ClassName();
    const std::string resource = ResourceName(className);
    const auto text = TResources::Find(resource);
    if (!text) throw EResNotFound("Resource " + resource + " not found");
    const TObjectDescription description = ParseFormDescription(*text);
    // Checked before the root is touched, so a description of another class changes nothing in it.
    if (description.className != className)
        ThrowReadError(description.line, "the description is of class " + Quoted(description.className) +
                         ", not " + className);
    root.Name = description.name;
    TPublishedLoadContext context(root, published);
    ApplyProperties(rootClass, root, description, context);

    std::set<std::string> names;
    for (const TObjectDescription& child : description.children) {
        const TComponentClass* cls = TClassRegistry::Find(child.className);
        if (cls == nullptr)
            ThrowReadError(child.line, "unknown class " + Quoted(child.className));
        // The insertion fails for a name already listed; the root's own name is barred too.
        if (!names.insert(child.name).second || child.name == root.Name)
            ThrowReadError(child.line, "duplicate component name " + Quoted(child.name));
        // The parser accepts deeper nesting, but only the root may hold components here.
        if (!child.children.empty())
            ThrowReadError(child.children.front().line, "component " + Quoted(child.name) +
                             " cannot hold components");
        TComponent* component = cls->Create(&root);
        component->Name = child.name;
        adopt(*component);
        ApplyProperties(*cls, *component, child, context);
        // A component without a published field of its name is fine; only a field of another type
        // is an error.
        if (const auto* field = published.FindField(child.name); field && !field->assign(root, component))
            ThrowReadError(child.line, "field " + Quoted(child.name) + " of " + className +
                             " is a " + field->typeName + ", not a " + child.className);
    }
    // The opposite check: a listed component has had its field filled above, so a name absent from
    // the set means a field that was not assigned.
    for (const auto& field : published.fields)
        if (names.count(field.name) == 0)
            ThrowReadError(description.line, "component '" + field.name +
                             "' of " + className + " is missing from the description");
}

}  // namespace platform

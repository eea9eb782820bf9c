/*
 * Holds the property tables of component classes and the list in which the classes are found by
 * name. The list keeps plain pointers, so a registered class object must outlive the lookups.
 */
#include "core/ComponentClass.h"

#include <vector>

namespace platform {

TComponentClass::TComponentClass(std::string name, const TComponentClass* parent, TFactory factory)
    : name_(std::move(name)), parent_(parent), factory_(std::move(factory)) {}

const TComponentClass::TSetter* TComponentClass::FindProperty(std::string_view property) const {
    // The nearest table wins, so a class can replace a setter of its parent under the same name.
    for (const TComponentClass* c = this; c != nullptr; c = c->parent_)
        if (auto it = c->properties_.find(property); it != c->properties_.end()) return &it->second;
    return nullptr;
}

TComponentClass& TComponentClass::Property(std::string property, TSetter setter) {
    properties_.insert_or_assign(std::move(property), std::move(setter));
    return *this;
}

TComponentClass& TComponentClass::Ignored(std::string property) {
    // The empty setter makes the name known, so the value is accepted whatever its kind.
    return Property(std::move(property), [](TComponent&, const TPropertyValue&, TLoadContext&) {});
}

namespace {
std::vector<const TComponentClass*>& Classes() {
    // Function-local, so that registrations from other files' static initialisers find it
    // constructed whatever the order of initialisation.
    static std::vector<const TComponentClass*> classes;
    return classes;
}
}  // namespace

void TClassRegistry::Register(const TComponentClass& componentClass) { Classes().push_back(&componentClass); }

const TComponentClass* TClassRegistry::Find(std::string_view name) {
    // Of two classes with one name, the one registered first is found.
    for (const TComponentClass* c : Classes())
        if (c->Name() == name) return c;
    return nullptr;
}

}  // namespace platform

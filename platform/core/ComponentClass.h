#pragma once
// Component classes by name, with their properties by name, so that a form description can
// build any component it lists. A class's table extends its parent's.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/Component.h"
#include "graphics/Colors.h"
#include "core/FormDescription.h"

namespace platform {

// What a property setter may need of the form being built: its handlers by name.
class TLoadContext {
public:
    virtual ~TLoadContext() = default;
    // The handler that the value names for the event property; throws EReadError naming the
    // line and the handler when the form publishes no such handler.
    virtual TNotifyEvent Handler(const TPropertyValue& name, std::string_view property) = 0;
};

class TComponentClass {
public:
    using TFactory = std::function<TComponent*(TComponent* owner)>;
    using TSetter = std::function<void(TComponent&, const TPropertyValue&, TLoadContext&)>;

    TComponentClass(std::string name, const TComponentClass* parent, TFactory factory);

    const std::string& Name() const { return name_; }
    TComponent* Create(TComponent* owner) const { return factory_(owner); }
    const TSetter* FindProperty(std::string_view property) const;

    TComponentClass& Property(std::string property, TSetter setter);

    // Typed shorthands; C is the class the table belongs to (or a base of it).
    template <class C, class F>
    TComponentClass& Integer(std::string property, F apply) {
        return Property(property, [apply, property](TComponent& c, const TPropertyValue& v, TLoadContext&) {
            apply(static_cast<C&>(c), ValueAsInteger(v, property));
        });
    }
    template <class C, class F>
    TComponentClass& Boolean(std::string property, F apply) {
        return Property(property, [apply, property](TComponent& c, const TPropertyValue& v, TLoadContext&) {
            apply(static_cast<C&>(c), ValueAsBoolean(v, property));
        });
    }
    template <class C, class F>
    TComponentClass& String(std::string property, F apply) {
        return Property(property, [apply, property](TComponent& c, const TPropertyValue& v, TLoadContext&) {
            apply(static_cast<C&>(c), ValueAsString(v, property));
        });
    }
    template <class C, class F>
    TComponentClass& Color(std::string property, F apply);
    template <class C, class F>
    TComponentClass& Event(std::string property, F apply) {
        return Property(property, [apply, property](TComponent& c, const TPropertyValue& v, TLoadContext& context) {
            apply(static_cast<C&>(c), context.Handler(v, property));
        });
    }
    // A property that the description may carry but that has no effect at run time.
    TComponentClass& Ignored(std::string property);

private:
    std::string name_;
    const TComponentClass* parent_;
    TFactory factory_;
    std::map<std::string, TSetter, std::less<>> properties_;
};

// The colour a description value names: an identifier such as clMedGray, or a number.
TColor ValueAsColor(const TPropertyValue& value, std::string_view property);

template <class C, class F>
TComponentClass& TComponentClass::Color(std::string property, F apply) {
    return Property(property, [apply, property](TComponent& c, const TPropertyValue& v, TLoadContext&) {
        apply(static_cast<C&>(c), ValueAsColor(v, property));
    });
}

class TClassRegistry {
public:
    // Makes a class known to every form description. The standard controls are known already.
    static void Register(const TComponentClass& componentClass);
    static const TComponentClass* Find(std::string_view name);
};

}  // namespace platform

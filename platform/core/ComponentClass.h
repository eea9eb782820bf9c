#pragma once
// Component classes by name, with their properties by name, so that a form description can
// build any component it lists. A class's table extends its parent's.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/Component.h"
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

    // Typed shorthands; C is the class the table belongs to (or a base of it). Read turns the
    // description's value into the property's type, or throws EReadError naming the property.
    template <class C, auto Read, class F>
    TComponentClass& Value(std::string property, F apply) {
        return Property(property, [apply, property](TComponent& c, const TPropertyValue& v, TLoadContext&) {
            apply(static_cast<C&>(c), Read(v, property));
        });
    }
    template <class C, class F>
    TComponentClass& Integer(std::string property, F apply) {
        return Value<C, ValueAsInteger>(std::move(property), std::move(apply));
    }
    template <class C, class F>
    TComponentClass& Boolean(std::string property, F apply) {
        return Value<C, ValueAsBoolean>(std::move(property), std::move(apply));
    }
    template <class C, class F>
    TComponentClass& String(std::string property, F apply) {
        return Value<C, ValueAsString>(std::move(property), std::move(apply));
    }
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

// The classes that form descriptions may name. Each class registers itself from its own source
// file, with one TClassRegistration at file scope.
class TClassRegistry {
public:
    static void Register(const TComponentClass& componentClass);
    static const TComponentClass* Find(std::string_view name);
};

struct TClassRegistration {
    explicit TClassRegistration(const TComponentClass& componentClass) { TClassRegistry::Register(componentClass); }
};

}  // namespace platform

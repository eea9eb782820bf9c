// The component classes that form descriptions may name are known through the registrations in
// their own source files. This file includes none of their headers: the classes must be there
// because the library is linked, not because a test or a form refers to them.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/ComponentClass.h"

namespace {

using namespace platform;

TEST(ClassRegistry, StandardClassesRegisterThemselvesWhenTheLibraryIsLinked) {
    struct TCase {
        const char* className;
        const char* ownProperty;
    };
    for (const TCase c : {TCase{"TButton", "Caption"}, TCase{"TMemo", "Lines.Strings"}, TCase{"TTimer", "Interval"}}) {
        SCOPED_TRACE(c.className);
        const TComponentClass* cls = TClassRegistry::Find(c.className);
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->Name(), c.className);
        EXPECT_NE(cls->FindProperty(c.ownProperty), nullptr);
        const std::unique_ptr<TComponent> component(cls->Create(nullptr));
        ASSERT_NE(component, nullptr);
        EXPECT_STREQ(component->ClassName(), c.className);
    }
}

TEST(ClassRegistry, ControlsInheritTheControlProperties) {
    for (const char* name : {"TButton", "TMemo"}) {
        SCOPED_TRACE(name);
        const TComponentClass* cls = TClassRegistry::Find(name);
        ASSERT_NE(cls, nullptr);
        for (const char* property : {"Left", "Top", "Width", "Height", "Visible", "TabOrder"})
            EXPECT_NE(cls->FindProperty(property), nullptr) << property;
    }
    EXPECT_EQ(TClassRegistry::Find("TTimer")->FindProperty("Visible"), nullptr);
}

TEST(ClassRegistry, UnknownAndAbstractNamesAreNotFound) {
    EXPECT_EQ(TClassRegistry::Find("TFoo"), nullptr);
    EXPECT_EQ(TClassRegistry::Find("tbutton"), nullptr);
    EXPECT_EQ(TClassRegistry::Find(""), nullptr);
    // Only classes that a description can build are registered.
    EXPECT_EQ(TClassRegistry::Find("TControl"), nullptr);
    EXPECT_EQ(TClassRegistry::Find("TForm"), nullptr);
}

}  // namespace

/* widget_entry_test.cpp: loading the Widget module, the Widget object and the
   argument conventions that all of its natives share. */
#include "host_fixture.h"

namespace {

// Each test loads the module fresh, so initResult and the Widget object come from this test's
// load.
class WidgetEntryTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        LoadModule("faunel.dll");
    }
};

TEST_F(WidgetEntryTest, InitModuleBindsAnEnumerableWidgetWithEighteenMethods)
{
    // initResult holds the status that initModule returned, and 1 means the binding succeeded.
    EXPECT_EQ(1, initResult) << "initModule hands on what defineProperty gave";
    // Widget must appear in Object.keys, which proves it is an enumerable global as well as a
    // writable one.
    EXPECT_EQ("true", Run("Object.keys(this).indexOf('Widget') >= 0"));
    EXPECT_EQ("true", Run("Object.getOwnPropertyDescriptor(this, 'Widget').writable"));
    const char* names = "init create destroy show setWindowTop refresh draw resize loadImage loadIcon getProperty "
                        "setSystray eventLoop popupMenu messageBox playSound openFileDialog openDirDialog";
    // Each of the 18 names must be a function. The own-name count below must also be 18, so Widget
    // has no members beyond these.
    EXPECT_EQ("18", Run(std::string("var n = 0; '") + names +
                        "'.split(' ').forEach(function (m) { if (typeof Widget[m] === 'function') n++; }); n"));
    EXPECT_EQ("18", Run("Object.getOwnPropertyNames(Widget).length"));
}

TEST_F(WidgetEntryTest, InitRegistersTheWindowClassOnceAndKeepsItsResult)
{
    // init returns undefined, which is checked by comparing its result in the script.
    EXPECT_EQ("keep", Run("Widget.init() === undefined ? 'keep' : 'changed'"));
    WNDCLASSW wc;
    // The class is looked up under the module's own instance handle, since that is where it is
    // registered.
    HMODULE module = GetModuleHandleA("faunel.dll");
    ASSERT_TRUE(GetClassInfoW(module, L"WndClass", &wc)) << "class registered";
    EXPECT_EQ(0u, wc.style) << "no CS_DBLCLKS";
    EXPECT_EQ(GetStockObject(WHITE_BRUSH), wc.hbrBackground);
    // A second init returns undefined and adds no report, so registering twice is not treated as
    // an error.
    EXPECT_EQ("undefined", Run("Widget.init()")) << "a second init does nothing and fails nothing";
    EXPECT_TRUE(Reports().empty());
}

struct UsageRow {
    const char* call;
    // For a nullptr report, the test only checks that no report is made; the error text is not
    // compared.
    const char* report; /* nullptr: no report, the native just returns 0 */
};

TEST_F(WidgetEntryTest, TooFewArgumentsAndMissingComponentsAreRefused)
{
    // Missing arguments give the signature of each native. getProperty with one argument is also
    // too few. A present non-object (undefined, a number, null, a string or a boolean) gives
    // "Component is undefined". popupMenu gives that message even with no argument, and destroy
    // accepts a non-object silently.
    const UsageRow rows[] = {
        {"Widget.create()", "Native function format error: Widget.create(<cmp>)"},
        {"Widget.destroy()", "Native function format error: Widget.destroy(<cmp>)"},
        {"Widget.show()", "Native function format error: Widget.show(<cmp>, [show])"},
        {"Widget.setWindowTop()", "Native function format error: Widget.setWindowTop(<cmp>)"},
        {"Widget.refresh()", "Native function format error: Widget.refresh(<cmp>)"},
        {"Widget.draw()", "Native function format error: Widget.draw(<cmp>)"},
        {"Widget.resize()", "Native function format error: Widget.resize(<cmp>)"},
        {"Widget.loadImage()", "Native function format error: Widget.loadImage(<imageFileContent>)"},
        {"Widget.loadIcon()", "Native function format error: Widget.loadIcon(<imageFileContent>)"},
        {"Widget.getProperty({})", "Native function format error: Widget.getProperty(<cmp>, <property>)"},
        {"Widget.setSystray()", "Native function format error: Widget.setSystray(<cmp>)"},
        {"Widget.messageBox()", "Native function format error: Widget.messageBox(<cmp>)"},
        {"Widget.openFileDialog()", "Native function format error: Widget.openFileDialog(<cmp>)"},
        {"Widget.openDirDialog()", "Native function format error: Widget.openDirDialog(<cmp>)"},
        {"Widget.create(undefined)", "Widget: Component is undefined"},
        {"Widget.create(5)", "Widget: Component is undefined"},
        {"Widget.show(null, 1)", "Widget: Component is undefined"},
        {"Widget.refresh('Frame')", "Widget: Component is undefined"},
        {"Widget.resize(true)", "Widget: Component is undefined"},
        {"Widget.getProperty(2.5, 'utext')", "Widget: Component is undefined"},
        {"Widget.popupMenu()", "Widget: Component is undefined"},
        {"Widget.popupMenu(7)", "Widget: Component is undefined"},
        {"Widget.destroy(undefined)", nullptr},
        {"Widget.destroy(3)", nullptr},
    };
    for (const UsageRow& row : rows) {
        SCOPED_TRACE(row.call);
        // Reports are cleared per row, so the size check counts only this call's reports.
        Reports().clear();
        std::string error = RunFails(row.call);
        if (row.report) {
            ASSERT_EQ(1u, Reports().size());
            EXPECT_EQ(row.report, Reports()[0]);
            EXPECT_EQ(std::string("Error: ") + row.report, error);
        } else {
            // Reports()[0] is streamed only when the check fails, that is, when a report exists.
            EXPECT_TRUE(Reports().empty()) << Reports()[0];
        }
    }
}

} // namespace

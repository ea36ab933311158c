/* components_before_init_test.cpp: Widget.create called before any Widget.init, in
   a process of its own, since the module keeps its first context for good. */
#include "host_fixture.h"

namespace {

TEST_F(HostTest, CreateBeforeInitKeepsTheContextButMakesNoWindowOfTheClass)
{
    LoadModule("faunel.dll");
    EXPECT_EQ("0", Run("var f = {}; Widget.create(f)"));
    EXPECT_EQ("0", Run("f.hWnd"));
    WNDCLASSW wc;
    EXPECT_FALSE(GetClassInfoW(GetModuleHandleA("faunel.dll"), L"WndClass", &wc));
    EXPECT_NE("0", Run("var m = {type: 'PopupMenu'}; Widget.create(m)")) << "a menu needs no class";
    Run("Widget.destroy(m)");
    /* the context is kept, so a later init returns at once and registers nothing */
    Run("Widget.init()");
    EXPECT_FALSE(GetClassInfoW(GetModuleHandleA("faunel.dll"), L"WndClass", &wc));
    EXPECT_EQ("0", Run("Widget.create({type: 'Dialog'})"));
    EXPECT_TRUE(Reports().empty());
}

} // namespace

/*
 * Checks that nested BeginUpdate calls hold back change notices until the outermost EndUpdate,
 * which reports the whole batch as one change; Counted reaches Changed through Touch.
 */
#include "framework/MMObject.h"

#include <gtest/gtest.h>

namespace {

class Counted : public TMMObject {
public:
    void Touch() { Changed(); }
};

} // namespace

TEST(MMObject, UpdatesBatchChangesIntoOne)
{
    Counted o;
    int changing = 0, changed = 0;
    o.OnChanging = [&](TObject* s) { EXPECT_EQ(s, &o); ++changing; };
    o.OnChange = [&](TObject* s) { EXPECT_EQ(s, &o); ++changed; };
    o.Touch();
    EXPECT_EQ(changed, 1);
    o.BeginUpdate();
    o.BeginUpdate();
    o.Touch();
    o.Touch();
    o.EndUpdate();
    EXPECT_EQ(changed, 1) << "nothing reported inside an update";
    o.EndUpdate();
    EXPECT_EQ(changing, 1);
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(o.UpdateCount(), 0);
}

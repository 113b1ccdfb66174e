/*
 * Checks the reference counting of GObjectPtr on real GObjects, reading ref_count directly and
 * using a weak reference to see when the object goes away. The weak reference does not keep the
 * object alive, so the counts come from the pointers alone.
 */
#include "platform/gobject_ptr.h"

#include <gtest/gtest.h>

namespace iw {
namespace {

// Counts finalisations through a weak reference.
struct Finalised {
  int count = 0;
  static void notify(gpointer self, GObject*) { ++static_cast<Finalised*>(self)->count; }
};

TEST(GObjectPtr, CopiesAndMovesFinaliseTheObjectExactlyOnceAfterTheLastOwner) {
  Finalised finalised;
  {
    auto first = GObjectPtr<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
    g_object_weak_ref(first.get(), &Finalised::notify, &finalised);
    GObjectPtr<GObject> copy = first;
    GObjectPtr<GObject> moved = std::move(first);
    EXPECT_FALSE(first);
    // The count is 2 before this line, 3 while the by-value parameter exists, and 2 again after it
    // drops copy's old reference. The reset below leaves 1.
    copy = moved;  // self-owned twice over: still one object
    moved.reset();
    EXPECT_EQ(finalised.count, 0);
    EXPECT_EQ(G_OBJECT(copy.get())->ref_count, 1u);
  }
  EXPECT_EQ(finalised.count, 1);
}

TEST(GObjectPtr, TakesOverAFloatingReferenceAndAddsOneWhenOnlyBorrowing) {
  Finalised finalised;
  {
    auto floating = GObjectPtr<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr)));
    g_object_weak_ref(floating.get(), &Finalised::notify, &finalised);
    // Sinking clears the floating flag without raising the count, so it stays at 1.
    EXPECT_FALSE(g_object_is_floating(floating.get()));
    EXPECT_EQ(G_OBJECT(floating.get())->ref_count, 1u);
    {
      auto borrowed = GObjectPtr<GObject>::retain(floating.get());
      EXPECT_EQ(G_OBJECT(floating.get())->ref_count, 2u);
    }
    EXPECT_EQ(finalised.count, 0);
  }
  EXPECT_EQ(finalised.count, 1);
}

}  // namespace
}  // namespace iw

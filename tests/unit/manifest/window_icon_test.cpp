// The default window icon's pixels against its PNG.
#include "pendra/manifest/asset_table.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// The decoded pixbuf may pad each row out to its rowstride, so the loop compares one row at a
// time. The icon's rows are taken as tightly packed, 128 × 4 = 512 bytes apart, while the PNG's
// rows are `stride` bytes apart.
TEST(WindowIcon, HoldsThePixelsOfTheSmallBundleIcon) {
    auto icon = pendra::manifest::default_window_icon();
    ASSERT_EQ(icon.width, 128u);
    ASSERT_EQ(icon.height, 128u);
    ASSERT_NE(icon.rgba, nullptr);

    g_autoptr(GError) error = nullptr;
    g_autoptr(GdkPixbuf) decoded = gdk_pixbuf_new_from_file(PENDRA_WINDOW_ICON_PNG, &error);
    ASSERT_NE(decoded, nullptr) << error->message;
    // The alpha check and the four-channel check make each decoded pixel four bytes, so a row of
    // the PNG lines up with a 512-byte row of the icon's RGBA data.
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(decoded));
    ASSERT_EQ(gdk_pixbuf_get_n_channels(decoded), 4);
    const guint8* pixels = gdk_pixbuf_read_pixels(decoded);
    auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(decoded));
    constexpr std::size_t k_row = 128 * 4;
    for (std::size_t row = 0; row < 128; ++row) {
        ASSERT_EQ(std::memcmp(icon.rgba + row * k_row, pixels + row * stride, k_row), 0)
            << "row " << row;
    }
}

} // namespace

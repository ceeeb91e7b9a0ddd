// Cairo and Pango draw text straight into one of our BGRA frames.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include "platform/graphics/cairo_frame.h"
#include "platform/graphics/frame.h"

namespace {

TEST(CairoPangoProof, DrawsTextIntoAFrame) {
    glimra::graphics::Frame frame = glimra::graphics::Frame::allocate(200, 60);
    // Opaque black, with alpha in the top byte.
    frame.fill(0xFF000000u);
    {
        auto surface = glimra::graphics::makeCairoSurface(frame);
        ASSERT_NE(surface, nullptr);
        cairo_t* cr = cairo_create(surface.get());
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_from_string("Sans Bold 24");
        pango_layout_set_font_description(layout, font);
        pango_layout_set_text(layout, "Glimra", -1);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_move_to(cr, 10, 10);
        pango_cairo_show_layout(cr, layout);
        // The layout took its own copy of the description, so freeing this one does not touch it.
        pango_font_description_free(font);
        g_object_unref(layout);
        cairo_destroy(cr);
        // Pending drawing has to reach the frame's memory before the pixels are read directly
        // below.
        cairo_surface_flush(surface.get());
    }
    int lit = 0;
    // The mask drops alpha: it is 0xFF on the black background too, so without the mask all 12000
    // pixels would count as lit.
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            lit += (frame.pixel(x, y) & 0x00FFFFFFu) != 0;
    EXPECT_GT(lit, 100);
    EXPECT_EQ(frame.pixel(0, 0), 0xFF000000u);
}

}  // namespace

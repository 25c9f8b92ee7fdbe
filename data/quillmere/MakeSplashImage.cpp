// Draws the splash picture of the resource bundle (540 x 382 PNG): a dark
// gradient with rows of answer bubbles, some of them marked, and the name.
#include <cairo.h>

#include <cmath>
#include <cstdio>

// Paints a fixed picture with cairo into a memory surface and writes it as a PNG to the one path
// given on the command line. The layers go on from back to front: gradient, bubbles, texts, then a
// thin line, so a step moved earlier may be covered by a later one. The exit code is 2 for a wrong
// argument count, 1 when the file cannot be written and 0 on success.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    constexpr int kWidth = 540;
    constexpr int kHeight = 382;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);

    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, kHeight);
    cairo_pattern_add_color_stop_rgb(sky, 0.0, 0.05, 0.16, 0.33);
    cairo_pattern_add_color_stop_rgb(sky, 1.0, 0.01, 0.05, 0.12);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    // The context holds its own reference to the pattern, so ours can go now.
    cairo_pattern_destroy(sky);

    // Five rows of answer bubbles A to E on the right half; one marked per row.
    const int marked[] = {2, 0, 3, 1, 4};
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 5; ++column) {
            // Centres run from x 300 to 452 and y 40 to 176; row 1 has marked[1] = 0, so its
            // filled bubble is at (300, 74).
            const double x = 300 + column * 38;
            const double y = 40 + row * 34;
            cairo_arc(cr, x, y, 11, 0, 2 * M_PI);
            if (column == marked[row]) {
                cairo_set_source_rgb(cr, 0.95, 0.75, 0.20);
                // Keeps the circle as the current path; a plain fill would clear it and leave the
                // outline below nothing to stroke.
                cairo_fill_preserve(cr);
            }
            cairo_set_source_rgba(cr, 1, 1, 1, 0.6);
            cairo_set_line_width(cr, 1.5);
            // Stroking clears the path, so the next arc is not joined to this circle by a line.
            cairo_stroke(cr);
        }
    }

    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 40);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, 40, 250);
    cairo_show_text(cr, "Kestramark");
    cairo_set_font_size(cr, 14);
    cairo_set_source_rgb(cr, 0.95, 0.75, 0.20);
    cairo_move_to(cr, 42, 274);
    cairo_show_text(cr, "Optical mark exam marking");

    cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
    cairo_rectangle(cr, 40, 290, kWidth - 80, 1);
    cairo_fill(cr);

    cairo_destroy(cr);
    const cairo_status_t status = cairo_surface_write_to_png(surface, argv[1]);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[1], cairo_status_to_string(status));
        return 1;
    }
    return 0;
}

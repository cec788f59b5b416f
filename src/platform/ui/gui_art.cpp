// The program's artwork, drawn here: two folders, the ORIGINAL (blue) and
// its COPY (green), joined by an arrow that turns back on itself.
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/settings.h>

#include <algorithm>
#include <memory>

#include "platform/ui/gui_internal.h"

namespace plat {
namespace gui {
namespace {

// A folder shape with its tab, in a box of w x h at (x, y).
wxGraphicsPath FolderPath(wxGraphicsContext& gc, double x, double y, double w, double h) {
    wxGraphicsPath path = gc.CreatePath();
    const double tab = h * 0.22;
    path.MoveToPoint(x, y + tab);
    path.AddLineToPoint(x, y);
    path.AddLineToPoint(x + w * 0.42, y);
    path.AddLineToPoint(x + w * 0.50, y + tab);
    path.AddLineToPoint(x + w, y + tab);
    path.AddLineToPoint(x + w, y + h);
    path.AddLineToPoint(x, y + h);
    path.CloseSubpath();
    return path;
}

void DrawFolder(wxGraphicsContext& gc, double x, double y, double w, double h, const wxColour& light,
                const wxColour& dark) {
    gc.SetPen(wxPen(dark, std::max(1.0, h / 24)));
    gc.SetBrush(gc.CreateLinearGradientBrush(x, y, x, y + h, light, dark));
    gc.DrawPath(FolderPath(gc, x, y, w, h));
}

// The motif in a square of side s at (x, y).
void DrawMotif(wxGraphicsContext& gc, double x, double y, double s) {
    const wxColour blueLight(120, 170, 235), blueDark(30, 80, 160);
    const wxColour greenLight(140, 215, 140), greenDark(30, 120, 50);
    DrawFolder(gc, x + s * 0.02, y + s * 0.08, s * 0.50, s * 0.40, blueLight, blueDark);
    DrawFolder(gc, x + s * 0.48, y + s * 0.52, s * 0.50, s * 0.40, greenLight, greenDark);
    // The arrow from the ORIGINAL down to the COPY.
    gc.SetPen(wxPen(wxColour(200, 90, 20), std::max(1.5, s / 14)));
    wxGraphicsPath arc = gc.CreatePath();
    arc.MoveToPoint(x + s * 0.30, y + s * 0.52);
    arc.AddCurveToPoint(x + s * 0.30, y + s * 0.80, x + s * 0.36, y + s * 0.72, x + s * 0.44, y + s * 0.72);
    gc.StrokePath(arc);
    wxGraphicsPath head = gc.CreatePath();
    head.MoveToPoint(x + s * 0.50, y + s * 0.72);
    head.AddLineToPoint(x + s * 0.40, y + s * 0.64);
    head.AddLineToPoint(x + s * 0.40, y + s * 0.80);
    head.CloseSubpath();
    gc.SetBrush(wxBrush(wxColour(200, 90, 20)));
    gc.FillPath(head);
}

template <class Paint>
wxBitmap Draw(const wxSize& size, Paint paint) {
    wxImage image(size);
    image.InitAlpha();
    std::fill_n(image.GetAlpha(), size.x * size.y, 0);
    wxBitmap bitmap(image);
    {
        wxMemoryDC dc(bitmap);
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
        if (gc) {
            gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
            paint(*gc);
        }
        dc.SelectObject(wxNullBitmap);
    }
    return bitmap;
}

}  // namespace

wxBitmap LogoBitmap(const wxSize& size) {
    return Draw(size, [&size](wxGraphicsContext& gc) {
        const double h = size.y;
        const double side = std::min<double>(h, size.x * 0.4);
        DrawMotif(gc, 1, (h - side) / 2 + 1, side - 2);
        // The name beside the motif, as large as the room allows.
        const double room = size.x - side - 4;
        auto fitted = [&gc, room](const char* text, double height, bool bold, const wxColour& colour) {
            for (double px = height; px > 4; px -= 1) {
                wxFontInfo info = wxFontInfo(wxSize(0, static_cast<int>(px))).Family(wxFONTFAMILY_SWISS);
                gc.SetFont(wxFont(bold ? info.Bold() : info), colour);
                double w = 0, hh = 0;
                gc.GetTextExtent(text, &w, &hh);
                if (w <= room) return hh;
            }
            return 0.0;
        };
        // The name in the colours of the two folders: their dark shades on a
        // light window, their light ones where the theme is dark.
        const bool dark = wxSystemSettings::GetAppearance().IsDark();
        const wxColour blue = dark ? wxColour(120, 170, 235) : wxColour(30, 80, 160);
        const wxColour green = dark ? wxColour(140, 215, 140) : wxColour(30, 120, 50);
        const double nameHeight = fitted("Tarvenholm", h * 0.32, true, blue);
        gc.DrawText("Tarvenholm", side + 3, h * 0.5 - nameHeight);
        fitted("ORIGINAL > COPY", h * 0.18, false, green);
        gc.DrawText("ORIGINAL > COPY", side + 3, h * 0.56);
    });
}

wxIcon ProgramIcon(int size) {
    wxIcon icon;
    icon.CopyFromBitmap(Draw(wxSize(size, size), [size](wxGraphicsContext& gc) { DrawMotif(gc, 0, 0, size); }));
    return icon;
}

wxIconBundle ProgramIcons() {
    wxIconBundle icons;
    for (int size : {16, 32, 48, 64}) icons.AddIcon(ProgramIcon(size));
    return icons;
}

}  // namespace gui
}  // namespace plat

// The label preview shows the raster that will print, from the same renderer,
// and follows the fields.
#include "cloud_app.h"
#include "label_preview.h"
#include "popup.h"

#include "shell_fixture.h"
#include "qt_print.h"

#include "app/label.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPixmap>
#include <QSpinBox>

using namespace kestrova;
using namespace kestrova::cloud;

namespace {

struct Texts {
    const char* name;
    const char* dob;
    const char* notes;
    const char* printed_dob = nullptr;  // the date the label carries, when not as typed
};

// The edits made one after the other, and what the label then holds.
const Texts EDITS[] = {
    {"Ruth Brannock", "", ""},
    {"Ruth Brannock", "04/09/1941", ""},
    // Print writes the date it read into the field first: the preview shows
    // that date, as the hint does ("prints as 04/09/1941").
    {"Ruth Brannock", "4/9/41", "", "04/09/1941"},
    {"Ruth Brannock", "04/09/1941", "Fasting bloods"},
    {"Alexandra Montgomery-Smythe", "04/09/1941", "Fasting bloods"},
};

QImage expected(const test::Shell& s, const Texts& t, int w = 40, int h = 25)
{
    return app::generate_label_image({t.name, t.printed_dob ? t.printed_dob : t.dob, w, h, "Harbourside", t.notes},
                                     s.clock.local_now());
}

TEST(LabelPreview, ThePopupShowsTheLabelThatPrints)
{
    test::Shell s;
    s.write_settings(R"({"tape_width": 40, "tape_height": 25, "clinic_name": "Harbourside", "com_port": "COM7"})");
    CloudApp& app = s.open();
    app.do_capture();  // nothing on screen: the popup opens to be typed in
    s.settle();
    CloudPopup* popup = app.popup();
    ASSERT_NE(popup, nullptr);
    LabelPreview* preview = popup->preview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->accessibleName(), "Label preview");
    for (const Texts& t : EDITS) {
        SCOPED_TRACE(t.name);
        popup->name_field()->setText(t.name);
        popup->dob_field()->setText(t.dob);
        popup->notes_field()->setText(t.notes);
        EXPECT_EQ(preview->raster(), expected(s, t));
    }
    // Whole, at its true aspect (320 x 200 dots in a 240 x 150 box).
    EXPECT_EQ(preview->pixmap().size(), QSize(240, 150));
    const QImage shown = preview->raster();
    popup->go();
    ASSERT_EQ(s.rasters.size(), 1u);
    EXPECT_EQ(s.rasters[0], shown);
}

TEST(LabelPreview, TheManualCardShowsItTooAndFollowsTheSettings)
{
    test::Shell s;
    s.write_settings(R"({"tape_width": 40, "tape_height": 25, "clinic_name": "Harbourside", "com_port": "COM7"})");
    CloudApp& app = s.open();
    ASSERT_NE(app.m_preview(), nullptr);
    EXPECT_EQ(app.m_preview()->accessibleName(), "Label preview");
    for (const Texts& t : EDITS) {
        app.m_name()->setText(t.name);
        app.m_dob()->setText(t.dob);
        app.m_notes()->setText(t.notes);
        EXPECT_EQ(app.m_preview()->raster(), expected(s, t)) << t.name;
    }
    app.manual_print();
    ASSERT_EQ(s.rasters.size(), 1u);
    EXPECT_EQ(s.rasters[0], app.m_preview()->raster());

    // The stamp is redrawn each minute while the preview is shown: an empty
    // card once showed the start-up time nine minutes later.
    app.show();
    EXPECT_TRUE(app.m_preview()->stamp_timer().isActive());
    EXPECT_LE(app.m_preview()->stamp_timer().interval(), 60 * 1000 + 50);  // due as the minute turns
    s.clock.advance(9 * 60);
    app.m_preview()->refresh();  // what the timer does
    EXPECT_EQ(app.m_preview()->raster(), expected(s, EDITS[4]));
    app.hide();
    EXPECT_FALSE(app.m_preview()->stamp_timer().isActive());
    app.show();
    EXPECT_TRUE(app.m_preview()->stamp_timer().isActive());

    // A new tape size shows at once, at its own aspect (60 x 40 mm prints 384 x 320 dots).
    app::Settings changed = app.settings();
    changed["tape_width"] = 60;
    changed["tape_height"] = 40;
    app.saved(changed);
    EXPECT_EQ(app.m_preview()->raster(), expected(s, EDITS[4], 60, 40));
    EXPECT_EQ(app.m_preview()->pixmap().size(), QSize(144, 120));

    // A size that cannot be printed says why instead of showing a label.
    changed["tape_width"] = "wide";
    app.saved(changed);
    EXPECT_TRUE(app.m_preview()->raster().isNull());
    EXPECT_TRUE(app.m_preview()->text().startsWith("No preview: ")) << app.m_preview()->text().toStdString();
}

}  // namespace

// The Preview page: exact at every pixel it shows, quiet, and centres moved by pointing.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSlider>
#include <QWheelEvent>

#include "app/field_texts.h"
#include "app/preview_page.h"
#include "app/preview_view.h"
#include "heightfield/render.h"
#include "heightfield/render_reference.h"
#include "heightfield/ripple_map.h"
#include "heightfield/ripple_playback.h"
#include "heightfield/view_render.h"
#include "settings/read_settings.h"
#include "settings/settings_texts.h"
#include "tests/app/window_fixture.h"

namespace {

// Compares what the Preview page paints with a picture worked out separately from the same field
// texts. A test types into fields, opens the page, waits for the preview to catch up and only then
// grabs pixels; a grab made earlier could still show the previous settings.
class PreviewPageTest : public WindowTest {
 protected:
  void ShowPreview() { Child<QTabWidget>("PageControl1")->setCurrentIndex(1); }

  PreviewView* View() { return Child<PreviewView>("PreviewView"); }

  // Waits, with a deadline, until the preview shows the fields as they are.
  void WaitForPreview() {
    // Queued events run first, so that work the last edit left in the queue is done before the
    // preview is asked whether it is current.
    QApplication::processEvents();
    const bool done = QTest::qWaitFor([this] { return form->Preview->UpToDate(); }, 60000);
    // A fatal assertion in a helper leaves the helper alone; the calling test carries on with its
    // next statement.
    ASSERT_TRUE(done) << "the preview was not up to date within 60 s";
    QApplication::processEvents();
  }

  // Draw's gray levels for the fields as they are, without touching the window.
  heightfield::GrayPicture Drawn() {
    // Builds its own settings from the field texts rather than borrowing the window's, so a field
    // the preview failed to pick up shows as a pixel difference. The arrays are sized before
    // ReadSettings receives the object to fill.
    heightfield::WaveSettings settings;
    settings.SizeWaveArrays();
    struct : heightfield::SettingsLog {
      void AppendLine(std::string_view) override {}
    } log;
    settings::ReadSettings(settings, settings::TextsSettingsSource(ReadFieldTexts(*form), "."), log);
    heightfield::GrayPicture picture;
    heightfield::Render(settings, picture, log, ".");
    return picture;
  }

  // The view's pixels as a person sees them, against Draw's at the texture pixels the rule maps them to;
  // the markers and any words are left out. Returns the number of pixels compared.
  int ExpectPixelsAreDraws(const heightfield::GrayPicture& drawn) {
    PreviewView* view = View();
    const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int pixels = view->Pixels();
    // Each entry gives the texture column shown by one screen column. The same extent and pixel
    // count serve both axes, so the view is treated as a square; only the first column and first
    // row differ.
    const auto columns = heightfield::ViewCoordinates(view->FirstX(), view->Extent(), pixels);
    const auto rows = heightfield::ViewCoordinates(view->FirstY(), view->Extent(), pixels);
    const QRect words = view->MessageRect();
    int compared = 0;
    for (int v = 0; v < pixels; ++v)
      for (int u = 0; u < pixels; ++u) {
        bool covered = words.contains(u, v);
        // Screen pixel u covers u to u + 1, so its centre at u + 0.5 is tested. The marker's
        // rectangle grows by 2 on each side to leave out pixels its edge may touch.
        for (const auto& marker : view->Markers())
          covered |= view->MarkerRect(marker).adjusted(-2, -2, 2, 2).contains(QPointF(u + 0.5, v + 0.5));
        if (covered) continue;
        const int expected = drawn.at(columns[static_cast<std::size_t>(u)], rows[static_cast<std::size_t>(v)]);
        if (qGray(shown.pixel(u, v)) != expected) {
          ADD_FAILURE() << "screen pixel (" << u << ", " << v << ") shows " << qGray(shown.pixel(u, v))
                        << ", Draw gives " << expected;
          // Stops at the first wrong pixel, so one fault does not produce hundreds of thousands of
          // failures.
          return compared;
        }
        ++compared;
      }
    // Callers check this count against a minimum. A 500 by 500 view has 250,000 pixels, so asking
    // for more than 200,000 keeps a test from passing when markers or words hide much of the
    // picture.
    return compared;
  }

  void Wheel(int steps, QPointF at) {
    // Qt counts 120 units for one notch of an ordinary wheel, so three steps send 360. Positive
    // steps zoom in and negative ones zoom out.
    QWheelEvent wheel(at, View()->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(View(), &wheel);
  }
};

TEST_F(PreviewPageTest, EveryPixelShownIsDrawsAtItsTexturePixelZoomedInAndOut) {
  Type("Amplitude2", "0.35");
  Type("CenterX2", "70");
  Type("WaveLength2", "6.5");
  ShowPreview();
  // The three sizes cover a texture smaller than the view, one that matches its 500 pixels, and
  // one that has to be thinned out: at 1500, two of every three texture columns are not shown.
  for (const char* size : {"97", "500", "1500"}) {
    SCOPED_TRACE(size);
    Type("TextureSize1", size);
    WaitForPreview();
    // One drawing serves the whole pass, since the wheel and the double-click change which part is
    // shown and not the fields.
    const heightfield::GrayPicture drawn = Drawn();
    EXPECT_EQ(View()->Extent(), drawn.width());  // the whole texture, fitted
    EXPECT_GT(ExpectPixelsAreDraws(drawn), 200000);
    Wheel(3, QPointF(120, 300));  // in, about the pointer
    WaitForPreview();
    EXPECT_LT(View()->Extent(), drawn.width());
    EXPECT_GT(ExpectPixelsAreDraws(drawn), 200000);
    Wheel(-1, QPointF(400, 40));  // and out a little
    WaitForPreview();
    EXPECT_GT(ExpectPixelsAreDraws(drawn), 200000);
    // A double-click undoes the zoom, wherever the wheel has left it, and the extent is the full
    // texture width again.
    QTest::mouseDClick(View(), Qt::LeftButton, {}, QPoint(250, 450));
    WaitForPreview();
    EXPECT_EQ(View()->Extent(), drawn.width());
  }
}

TEST_F(PreviewPageTest, RainShowsExactlyAsThePlainEvaluationDrawsItAndFollowsItsFields) {
  Type("TextureSize1", "300");
  Type("Frames1", "5");
  Type("RainDrops1", "150");
  Type("RainRadius1", "40");
  ShowPreview();
  // Each change of a rain field brings a new preview, Draw's at every pixel shown: the fields are read.
  for (const auto& [field, text] : {std::pair{"RainSeed1", "3"}, {"RainAmplitude1", "-2"}, {"RainRings1", "1"}}) {
    SCOPED_TRACE(field);
    Type(field, text);
    WaitForPreview();
    heightfield::WaveSettings settings;
    settings.SizeWaveArrays();
    struct : heightfield::SettingsLog {
      void AppendLine(std::string_view) override {}
    } log;
    settings::ReadSettings(settings, settings::TextsSettingsSource(ReadFieldTexts(*form), "."), log);
    // Without drops both pictures could agree and the test would say nothing about rain.
    ASSERT_GT(settings.xRain.drops, 0);
    heightfield::GrayPicture drawn;
    // Uses the reference renderer instead of Render, so the preview is held to a separate
    // evaluation and not to the one Drawn calls.
    heightfield::RenderReference(settings, drawn, log, ".");
    EXPECT_GT(ExpectPixelsAreDraws(drawn), 200000);
  }
}

TEST_F(PreviewPageTest, TheRainsOverlapBoxBringsANewPreview) {
  Type("TextureSize1", "64");
  Type("RainDrops1", "20");
  Type("RainRadius1", "8");
  auto* overlap = Child<QCheckBox>("RainOverlap1");
  // The page holding the box has to be in front, because a widget on a hidden page cannot take the
  // keyboard focus.
  ShowPageOf(overlap);
  ShowPreview();
  WaitForPreview();
  // The request count is needed as well as the wait: if the box triggered nothing, the old preview
  // would still count as up to date and the wait would succeed at once.
  const std::uint64_t before = form->Preview->Requested();
  overlap->setFocus();
  QTest::keyClick(overlap, Qt::Key_Space);
  ASSERT_FALSE(overlap->isChecked());
  WaitForPreview();
  EXPECT_GT(form->Preview->Requested(), before);
}

TEST_F(PreviewPageTest, DraggingAMarkerPutsTheTexturePixelUnderThePointerIntoTheCentreFields) {
  Type("TextureSize1", "1000");
  Type("Amplitude3", "0.5");
  Type("CenterX3", "200");
  Type("CenterY3", "300");
  ShowPreview();
  WaitForPreview();
  PreviewView* view = View();
  PreviewView::Marker third{};
  // Waves are numbered from 0 here, so 2 is the wave whose fields end in 3.
  for (const auto& marker : view->Markers())
    if (marker.wave == 2) third = marker;
  // Confirms the position and also that the loop found its marker, since an unmatched one would
  // keep its initial value instead of 200.
  ASSERT_EQ(third.x, 200);
  const QPoint from = view->MarkerRect(third).center().toPoint();
  const QPoint to(381, 77);
  const std::uint64_t before = form->Preview->Requested();
  QTest::mousePress(view, Qt::LeftButton, {}, from);
  // A stop on the way makes this a real drag with two moves; the fields must end with the release
  // point and not with this one.
  QTest::mouseMove(view, QPoint(300, 150));
  QTest::mouseMove(view, to);
  QTest::mouseRelease(view, Qt::LeftButton, {}, to);
  // 1000 texture pixels on 500 screen pixels: screen pixel 381 shows texture pixel (2·381 + 1)·1000/1000.
  EXPECT_EQ(Field("CenterX3")->editText(), "763");
  // Rows follow the same rule: 2 · 77 + 1 = 155.
  EXPECT_EQ(Field("CenterY3")->editText(), "155");
  WaitForPreview();
  EXPECT_GT(form->Preview->Requested(), before);
  EXPECT_GT(ExpectPixelsAreDraws(Drawn()), 200000);  // redrawn with the new centre
}

TEST_F(PreviewPageTest, ABadTextAndAFaultShowInWordsWithNoBoxNoLogAndImage1Untouched) {
  Type("TextureSize1", "64");
  // One proper Draw first gives the log and the image something to lose; the copies taken next are
  // compared at the end.
  ASSERT_TRUE(Click("BitBtn2").empty());
  const QStringList log = MemoLines();
  const heightfield::GrayPicture picture = Image()->picture();
  ShowPreview();
  WaitForPreview();
  // Starts watching before the first bad text, so a box shown by any later step is caught.
  MessageBoxWatcher boxes;
  Type("WaveLength2", "abc");
  WaitForPreview();
  EXPECT_EQ(View()->Message(), "Wave2 WaveLength: 'abc' is not a valid floating point value");
  // The field named is the first one Draw would refuse, with its range: a wave's before the size's, the
  // number of frames below 1, a wave's cycles after everything else.
  const struct {
    // The rows depend on their order, as each one changes a single field and leaves the rest as
    // they were. Row one empties the size while the wavelength is still "abc", so the wave is
    // named; row two repairs the wavelength and the size comes up. In the same way the bad cycles
    // are reported only once the frames are valid again.
    const char* field;
    const char* text;
    const char* message;
  } refused[] = {
      {"TextureSize1", "", "Wave2 WaveLength: 'abc'"},
      {"WaveLength2", "7", "Texture Size: ''"},
      {"TextureSize1", "64", ""},
      {"Frames1", "0", "Frames: '0' is not a valid number of frames: a loop has 1 or more"},
      {"Cycles3", "1.5", "Frames: '0'"},
      {"Frames1", "4", "Wave3 Cycles: '1.5' is not a valid integer value"},
      {"Cycles3", "1", ""},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(std::string(row.field) + " " + row.text);
    Type(row.field, row.text);
    WaitForPreview();
    // An empty message needs an exact comparison, because every text starts with the empty string.
    if (row.message[0] == '\0') {
      EXPECT_EQ(View()->Message(), "");
    } else {
      EXPECT_TRUE(View()->Message().startsWith(QString::fromUtf8(row.message))) << View()->Message().toStdString();
    }
  }
  // A wavelength of -3 is a well-formed number, so it gets past the reading of the fields; the
  // fault appears while a pixel is being evaluated, and the message names that pixel.
  Type("WaveLength2", "-3");
  Type("Amplitude2", "0.5");
  WaitForPreview();
  EXPECT_TRUE(View()->Message().startsWith("Invalid floating point operation at pixel (")) << View()->Message().toStdString();
  Type("WaveLength2", "7");
  WaitForPreview();
  EXPECT_EQ(View()->Message(), "");
  QApplication::processEvents();
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(MemoLines(), log);
  // Sizes must agree first, since std::equal reads as many values from the second picture as the
  // first one holds.
  ASSERT_EQ(Image()->picture().size(), picture.size());
  EXPECT_TRUE(std::equal(picture.data(), picture.data() + picture.size(), Image()->picture().data()));
}

TEST_F(PreviewPageTest, TheRippleMapViewShowsAndPlaysWhatTheShaderMakesOfTheMap) {
  Type("TextureSize1", "150");
  Type("Frames1", "24");
  Type("RainDrops1", "60");
  Type("RainRadius1", "16");
  Type("RainLife1", "0.5");  // Overlap stays on: the map keeps its drops apart whatever the box says
  ShowPreview();
  auto* mode = Child<QComboBox>("PreviewMode");
  mode->setFocus();
  // End selects the last entry of the list, and the assertion after it proves which one that is.
  QTest::keyClick(mode, Qt::Key_End);
  ASSERT_EQ(mode->currentText(), "Ripple map");
  auto* slider = Child<QSlider>("PreviewFrame");
  slider->setFocus();
  // Each Right key moves the slider by one frame, so five presses from the start reach frame 5.
  for (int i = 0; i < 5; ++i) QTest::keyClick(slider, Qt::Key_Right);
  ASSERT_EQ(slider->value(), 5);
  WaitForPreview();
  EXPECT_TRUE(View()->Markers().empty());  // the waves are not part of what the map plays

  heightfield::WaveSettings settings;
  settings.SizeWaveArrays();
  heightfield::DiscardingLog quiet;
  settings::ReadSettings(settings, settings::TextsSettingsSource(ReadFieldTexts(*form), "."), quiet);
  heightfield::RippleMap<float> map;
  heightfield::RenderRippleMap(settings, map);
  const heightfield::RippleConstants constants = heightfield::RippleConstantsOf(settings);
  // Every screen pixel against the single-precision shader at the map texel under it.
  const auto expectShaderAt = [&](int frame) {
    const QImage shown = View()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int pixels = View()->Pixels();
    const auto columns = heightfield::ViewCoordinates(View()->FirstX(), View()->Extent(), pixels);
    const auto rows = heightfield::ViewCoordinates(View()->FirstY(), View()->Extent(), pixels);
    // Time is the fraction of the loop that has passed: frame 5 of 24 is about 0.208. The divisor
    // has to match the Frames field typed above.
    const float t = static_cast<float>(frame) / 24.0f;
    int rings = 0;
    for (int v = 0; v < pixels; ++v)
      for (int u = 0; u < pixels; ++u) {
        if (View()->MessageRect().contains(u, v)) continue;
        // The map is stored row by row, 150 texels to a row and four floats to a texel. Column 2
        // of row 1 therefore starts at 4 · (1 · 150 + 2) = 608.
        const std::size_t texel = 4 * (static_cast<std::size_t>(rows[static_cast<std::size_t>(v)]) * 150 +
                                       static_cast<std::size_t>(columns[static_cast<std::size_t>(u)]));
        const int expected = heightfield::RippleGray(heightfield::RippleHeightFloat(constants, &map.rgba[texel], t));
        if (qGray(shown.pixel(u, v)) != expected) {
          ADD_FAILURE() << "frame " << frame << ": screen pixel (" << u << ", " << v << ") shows "
                        << qGray(shown.pixel(u, v)) << ", the shader gives " << expected;
          return;
        }
        // 127 is the gray of flat water, so this counts the pixels that show part of a ring.
        // Without the minimum below, a map with no visible drops would match the shader everywhere
        // and pass.
        rings += expected != 127;
      }
    EXPECT_GT(rings, 1000) << "frame " << frame << " shows almost no rings";
  };
  expectShaderAt(5);
  Wheel(2, QPointF(200, 260));  // zoomed in, each texel over several screen pixels
  WaitForPreview();
  expectShaderAt(5);

  // Play moves the frame on; each frame it stops at is the shader's at that time.
  QTest::mouseClick(Child<QPushButton>("PreviewPlay"), Qt::LeftButton);
  // The slider stood at 5, so a value above 7 shows that playing has carried it on by several
  // frames.
  ASSERT_TRUE(QTest::qWaitFor([&] { return slider->value() > 7; }, 60000)) << "Play did not move the frame in 60 s";
  QTest::mouseClick(Child<QPushButton>("PreviewPlay"), Qt::LeftButton);
  // Where Play stops depends on timing, so the frame is read after the second click and the
  // expected picture is worked out for it.
  const int stopped = slider->value();
  WaitForPreview();
  expectShaderAt(stopped);
}

TEST_F(PreviewPageTest, TheRippleMapViewWithoutRainSaysSoOverAFlatPicture) {
  Type("TextureSize1", "64");
  ShowPreview();
  auto* mode = Child<QComboBox>("PreviewMode");
  mode->setFocus();
  QTest::keyClick(mode, Qt::Key_End);
  WaitForPreview();
  EXPECT_EQ(View()->Message(), "No rain: the ripple map holds no drops");
  const QImage shown = View()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(qGray(shown.pixel(5, View()->height() - 5)), 127);
  Type("RainDrops1", "5");
  WaitForPreview();
  EXPECT_EQ(View()->Message(), "");
  // The map plays the rain alone: a wave that strobes is spoken of in the other views only.
  Type("RainLife1", "1");
  // 40 cycles over 64 frames move wave 1 by 40 / 64 = 0.625 of its wavelength a frame. The map
  // view keeps quiet about it; the first view in the list, chosen with Home, reports it.
  Type("Frames1", "64");
  Type("Cycles1", "40");
  WaitForPreview();
  EXPECT_EQ(View()->Message(), "");
  mode->setFocus();
  QTest::keyClick(mode, Qt::Key_Home);
  WaitForPreview();
  EXPECT_TRUE(View()->Message().startsWith("Wave1 moves 0.625 of its wavelength a frame")) << View()->Message().toStdString();
}

TEST_F(PreviewPageTest, ALoopWhoseRingsStrobeIsSaidInWordsOverThePicture) {
  Type("TextureSize1", "64");
  // A zero amplitude takes wave 1 out of the picture, leaving the rain as the subject of the test.
  Type("Amplitude1", "0");
  Type("RainDrops1", "20");
  Type("RainRadius1", "12");
  ShowPreview();
  WaitForPreview();
  EXPECT_EQ(View()->Message(), "");
  Type("Frames1", "16");  // 12 × 1.3 over a quarter of 16 frames: 3.9 pixels a frame against 6 / 2
  WaitForPreview();
  EXPECT_TRUE(View()->Message().startsWith("Rain rings move 3.9 pixels a frame")) << View()->Message().toStdString();
  // Twice the frames halve the speed: 15.6 pixels over 8 frames is 1.95 a frame, below the limit
  // of 3, so the words go away.
  Type("Frames1", "32");
  WaitForPreview();
  EXPECT_EQ(View()->Message(), "");
}

}  // namespace

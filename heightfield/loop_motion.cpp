/*
 * Checks loop settings for motion too fast for the frame count and words a warning for each case.
 * Waves are tested one by one in integers, rain once through its largest drop in Extended; both
 * append to one list, and nothing is rendered or changed.
 */
#include "heightfield/loop_motion.h"

#include <cstdint>
#include <cstdlib>

#include "heightfield/rain.h"
#include "numbers/float_text.h"
#include "numbers/integer_text.h"

namespace heightfield {

std::vector<std::string> StrobeWarnings(const WaveSettings& settings, std::string_view decimalSeparator) {
  std::vector<std::string> warnings;
  const int frames = settings.xFrames;
  // Also turns away zero and negative counts, so the divisions by frames below have a divisor of
  // at least 2.
  if (frames <= 1) return warnings;
  const std::string separator(decimalSeparator);
  const auto general = [&](Extended value) { return numbers::FormatGeneral(value, separator); };

  for (int i = 0; i < kWaveCount; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (settings.xAmplitude.at(at) == 0) continue;  // a wave that is off shows nothing to move
    // The sign doesn't affect the distance moved; widening comes first so that neither the
    // absolute value nor the doubling overflows an int.
    const std::int64_t cycles = std::llabs(std::int64_t{settings.xCycles.at(at)});
    // With 12 frames, 5 cycles pass (10 < 12), while 6 are warned about at exactly 0.5 wavelength.
    if (2 * cycles < frames) continue;
    warnings.push_back("Wave" + numbers::FormatInteger(i + 1) + " moves " +
                       general(static_cast<Extended>(cycles) / frames) + " of its wavelength a frame (" +
                       numbers::FormatInteger(settings.xCycles.at(at)) + " cycles in " +
                       numbers::FormatInteger(frames) +
                       " frames), half a wavelength or more: played back, it stands still or runs backwards. "
                       "Give more frames or fewer cycles.");
  }

  const RainSettings& rain = settings.xRain;
  if (rain.drops > 0) {
    const Extended largest = rain::LargestRadius(rain.radius, rain.variation);
    // Largest radius 60, life 0.5 and 12 frames give 60 / 6 = 10 pixels, which a wavelength of 20
    // already warns about.
    const Extended step = largest / (rain.life * frames);
    const Extended half = rain.waveLength / 2;
    if (step >= half) {
      warnings.push_back("Rain rings move " + general(step) + " pixels a frame (the largest radius, " + general(largest) +
                         ", over life " + general(rain.life) + " \u00D7 " + numbers::FormatInteger(frames) +
                         " frames), half their wavelength (" + general(half) +
                         ") or more: played back, they stand still or run backwards. Give more frames or a "
                         "longer life.");
    }
  }
  return warnings;
}

}  // namespace heightfield

// Any bytes parse; saving twice gives the same text as saving once; the
// loaded values stay in their ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/config_text.h"
#include "settings/config_values.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnholt;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    GameConfig config = ParseConfigText(bytes);

    GameSettings settings;
    ReadGameSettings(config, settings);
    if (settings.musicVolume < 0.0f || settings.musicVolume > 1.0f) std::abort();
    if (settings.voiceVolume < 0 || settings.voiceVolume > kMaxVoiceVolume) std::abort();
    if (settings.gamma < 0 || settings.gamma > kMaxGamma) std::abort();
    if (settings.visibility < 0 || settings.visibility > kMaxVisibility) std::abort();
    if (settings.shadowLevel < 0 || settings.shadowLevel > kMaxShadowLevel) std::abort();

    WriteGameSettings(settings, config);
    const std::string once = SerializeConfigText(config);
    GameConfig reread = ParseConfigText(once);
    GameSettings again;
    ReadGameSettings(reread, again);
    WriteGameSettings(again, reread);
    if (SerializeConfigText(reread) != once) std::abort();
    return 0;
}
